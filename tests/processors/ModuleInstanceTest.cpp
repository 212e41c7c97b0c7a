// Module instance and processor registry: a harness plays the program
// (registries, sources, EVF modules), the engine (prepare, control step,
// per-sample or sub-block processing) and the direct processors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/ProcAutogain.h"
#include "engine/processors/ProcBlender.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcJetdyneq.h"
#include "engine/processors/ProcMagnuslim.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/PlainContainer.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/WavImage.h"

namespace {

// ---- A test processor driven by its constants ---------------------------
// consts: 0 latency, 1 frames, 2 sub-block on, 3 wlen, 4 failure (1 init -1,
// 2 throws), 5 output = work channels 2/3 instead of 0/1.
struct Calls {
  int init = 0, release = 0, update = 0, process = 0, lastFrames = 0, maxFrames = 0;
  double outs[4] = {0, 0, 0, 0};
  bool meter = false;
};
Calls g;

struct Ring {
  std::vector<double> l, r;
  size_t at = 0;
};

double c(void* s, uint32_t i) { return *static_cast<CoreMstb*>(s)->consts.at(i); }

int32_t tpInit(void* s) {
  CoreMstb& st = *static_cast<CoreMstb*>(s);
  ++g.init;
  st.frames = static_cast<int32_t>(c(s, 1));
  if (c(s, 2) != 0) {
    st.subblk_on = 1;
    st.wlen = static_cast<int32_t>(c(s, 3));
  }
  const int32_t lat = static_cast<int32_t>(c(s, 0));
  Ring* r = new Ring();
  r->l.assign(static_cast<size_t>(lat) + 1, 0.0);
  r->r.assign(static_cast<size_t>(lat) + 1, 0.0);
  st.priv0 = r;
  if (c(s, 4) == 1) return -1;
  if (c(s, 4) == 2) throw std::runtime_error("prepare");
  return lat;
}
void tpRelease(void* s, const CoreMdef*) {
  ++g.release;
  delete static_cast<Ring*>(static_cast<CoreMstb*>(s)->priv0);
  static_cast<CoreMstb*>(s)->priv0 = nullptr;
}
void tpUpdate(void*, const CoreMdef*, double, int32_t) { ++g.update; }
bool tpMeter(void* s, const CoreMdef*) {
  for (uint32_t i = 0; i < 4; ++i) *static_cast<CoreMstb*>(s)->outs.at(i) = g.outs[i];
  return g.meter;
}
void tpProcess(void* s, void* ch, int32_t n, const CoreMdef*) {
  CoreMstb& st = *static_cast<CoreMstb*>(s);
  double** w = static_cast<double**>(ch);
  ++g.process;
  g.lastFrames = n;
  g.maxFrames = std::max(g.maxFrames, n);
  if (c(s, 5) != 0) {
    for (int32_t k = 0; k < n; ++k) {
      w[0][k] = w[2][k];
      w[1][k] = w[3][k];
    }
    return;
  }
  Ring& r = *static_cast<Ring*>(st.priv0);
  const size_t len = r.l.size();
  for (int32_t k = 0; k < n; ++k) {
    r.l[r.at] = w[0][k];
    r.r[r.at] = w[1][k];
    const size_t out = (r.at + 1) % len;
    w[0][k] = r.l[out];
    w[1][k] = r.r[out];
    r.at = out;
  }
}

constexpr int32_t kTest = 6;  // registry slot the harness fills with the test processor

struct Harness {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreMsrc> msrc{new CoreMsrc()};
  CoreHndl<CoreMreg> reg{new CoreMreg()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreHndl<CoreMins> ins;
  ModLoad load;

  explicit Harness(int32_t pushus = 0, int32_t fadeus = 1000, std::string modfolder = "", uint8_t subblk = 1) {
    g = Calls();
    *reg->defs.at(kTest) = CoreHndl<CoreMdef>(
        new CoreMdef(CoreStrg("test"), CoreStrg("test"), &tpInit, &tpRelease, &tpUpdate, &tpMeter, &tpProcess));
    ins = CoreHndl<CoreMins>(new CoreMins(CoreStrg("EXTERNAL1"), reg, msrc, pool, CoreHndl<CoreModh>(), &evfs, subblk,
                                          pushus, fadeus, 0, 0, CoreStrg(modfolder.c_str()), &scopes));
    load.fun = CoreStrg("test");
    load.consts[1] = 1;
  }
  void slot(const char* name, double v) { msrc->find_(CoreStrg(name), CoreStrg("t"))->value.store(v); }
  // start: load, prepare at 48 kHz / 64 and run the first control update.
  int32_t start() {
    ins->ldprg(fsys, load);
    const int32_t lat = ins->prepr(48000, 64, fsys, 0);
    ins->ctlup(0.0, 0, 0, 0);
    return lat;
  }
  // run: processes like the engine: one sample per call in fixed mode,
  // pieces of at most wlen in sub-block mode.
  void run(std::vector<double>& l, std::vector<double>& r, std::vector<double>* scl = nullptr,
           std::vector<double>* scr = nullptr) {
    const int32_t n = static_cast<int32_t>(l.size());
    const int32_t step = ins->stb().subblk_on ? ins->stb().wlen : 1;
    for (int32_t at = 0; at < n; at += step) {
      const int32_t k = std::min(step, n - at);
      ins->procs(l.data() + at, r.data() + at, k, scl ? scl->data() + at : nullptr,
                 scr ? scr->data() + at : nullptr, 0, 0);
    }
  }
};

int firstNonZero(const std::vector<double>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] != 0.0) return static_cast<int>(i);
  return -1;
}

class FakeEvf : public EvfInput {
 public:
  void push_(double v, int32_t, int32_t) noexcept override {
    if (n < 64) got[n] = v;
    ++n;
  }
  CoreMbox& pending() noexcept override { return box; }
  void wake() noexcept override { ++wakes; }
  double got[64] = {};
  int n = 0, wakes = 0;
  CoreMbox box;
};

}  // namespace

// ---- Registry ---------------------------------------------------------------

TEST(ProcessorRegistry, LookupBindsExactNameLastMatchOrEntryZero) {
  CoreMreg reg;
  ASSERT_EQ(reg.count, 38);
  struct Row {
    const char* ask;
    int32_t want;
  } rows[] = {{"magnuslim", 0},      {"basicclipper", 1},    {"basicclipperfir", 2}, {"basicclipperz", 0},
              {"BasicMaster", 0},    {"", 0},                {"basicmaster", 30},    {"simpledithering", 37},
              {"test", 6},           {"simplefircore6", 33}, {"jetrawddyneq", 24},   {"autogain", 19}};
  for (const Row& r : rows) EXPECT_EQ(reg.find(CoreStrg(r.ask)), r.want) << "asked for '" << r.ask << "'";
  EXPECT_EQ(std::string((*reg.defs.at(4))->aname.text()), "basicclipperz");
  for (int32_t i = 0; i < 38; ++i) {
    const CoreMdef& d = **reg.defs.at(static_cast<uint32_t>(i));
    EXPECT_EQ(d.hasext, i == 30 ? 1 : 0) << d.name.text();
    // Every entry is a built processor carrying its own callbacks.
    const CoreHndl<CoreMdef> built = CoreMreg::built(d.name.text());
    ASSERT_TRUE(built.valid()) << d.name.text() << " is built";
    EXPECT_EQ(d.init, built->init) << d.name.text();
    EXPECT_EQ(d.process, built->process) << d.name.text();
    EXPECT_EQ(d.release, built->release) << d.name.text();
  }
  for (const char* name : {"magnuslim", "magnuslimfir", "magnuslimfirz", "jetcomp", "jetdyneq", "jetrawcomp",
                           "jetrawdcomp", "jetrawddyneq", "autogain", "basicblender", "basicmaster", "basicclipper",
                           "basicclipperfir", "basicclipperfirz", "basicsampledclipper",
                           "basicsampledclipperfirz"})
    EXPECT_TRUE(CoreMreg::built(name).valid()) << name << " is built";
  reg.clear();
  EXPECT_EQ(reg.count, 0);
  EXPECT_EQ(reg.find(CoreStrg("test")), 0);
}

// ---- Delay through the instance --------------------------------------------

TEST(ModuleInstance, ImpulseLeavesAtLatencyPlusGatherDelay) {
  struct Row {
    const char* label;
    int32_t latency, frames, sub, wlen, expect;
  } rows[] = {{"fixed f1 l0", 0, 1, 0, 0, 0},     {"fixed f64 l0", 0, 64, 0, 0, 63},
              {"fixed f1 l5", 5, 1, 0, 0, 5},     {"fixed f64 l5", 5, 64, 0, 0, 68},
              {"sub f1 l5", 5, 1, 1, 256, 5},     {"sub f64 l5", 5, 64, 1, 64, 5}};
  for (const Row& r : rows) {
    Harness h;
    h.load.consts = {};
    h.load.consts[0] = r.latency;
    h.load.consts[1] = r.frames;
    h.load.consts[2] = r.sub;
    h.load.consts[3] = r.wlen;
    EXPECT_EQ(h.start(), r.latency) << r.label;
    auto l = testsig::impulse<double>(400, 10);
    auto rr = testsig::impulse<double>(400, 10, 0.5);
    h.run(l, rr);
    EXPECT_EQ(firstNonZero(l), 10 + r.expect) << r.label;
    EXPECT_EQ(firstNonZero(rr), 10 + r.expect) << r.label;
  }
}

TEST(ModuleInstance, SubBlockCallOfHundredIsOneProcessCall) {
  Harness h;
  h.load.consts[1] = 1;
  h.load.consts[2] = 1;
  h.load.consts[3] = 256;
  h.start();
  EXPECT_EQ(h.ins->stb().wlen, 256);
  std::vector<double> l(100, 0.25), r(100, 0.5);
  h.ins->procs(l.data(), r.data(), 100, nullptr, nullptr, 0, 0);
  EXPECT_EQ(g.process, 1);
  EXPECT_EQ(g.lastFrames, 100);
  EXPECT_EQ(l[0], 0.25);
}

TEST(ModuleInstance, OutputTypeKeepsOneChannelAsDelayedInput) {
  for (int32_t type : {1, 2}) {
    Harness h;
    h.load.consts[0] = 3;
    h.load.consts[2] = 1;
    h.load.consts[3] = 32;
    h.load.consts[5] = 1;  // the processor writes the delayed dry channels
    h.load.type = type;
    h.start();
    auto l = testsig::noise<double>(200, 1), r = testsig::noise<double>(200, 2);
    const auto l0 = l, r0 = r;
    h.run(l, r);
    for (size_t i = 3; i < 200; ++i) {
      ASSERT_EQ(l[i], l0[i - 3]) << "type " << type << " at " << i;
      ASSERT_EQ(r[i], r0[i - 3]) << "type " << type << " at " << i;
    }
  }
}

TEST(ModuleInstance, WorkChannelsCarryDelayedInputOrSideChain) {
  // Without a side chain channels 2/3 hold the input delayed by the
  // processor's own delay: its reported latency (here 11) less the fixed
  // mode's gather delay (frames 8: 7), so they line up with the block.
  {
    Harness h;
    h.load.consts[0] = 11;
    h.load.consts[1] = 8;
    h.load.consts[5] = 1;
    h.start();
    auto l = testsig::impulse<double>(100, 10), r = testsig::impulse<double>(100, 20);
    h.run(l, r);
    EXPECT_EQ(firstNonZero(l), 10 + 4 + 7);
    EXPECT_EQ(firstNonZero(r), 20 + 4 + 7);
  }
  // With the side chain the processor sees it; pass-through delays it.
  Harness h;
  h.load.consts[0] = 4;
  h.load.consts[2] = 1;
  h.load.consts[3] = 16;
  h.load.consts[5] = 1;
  h.load.sidechain = 1;
  h.load.scpass = 1;
  h.start();
  std::vector<double> l(64, 0.0), r(64, 0.0);
  auto sl = testsig::impulse<double>(64, 5), sr = testsig::impulse<double>(64, 6);
  h.run(l, r, &sl, &sr);
  EXPECT_EQ(firstNonZero(l), 5);
  EXPECT_EQ(firstNonZero(r), 6);
  EXPECT_EQ(firstNonZero(sl), 9);
  EXPECT_EQ(firstNonZero(sr), 10);
}

// ---- Control update and outputs ---------------------------------------------

TEST(ModuleInstance, ParametersAreHalvedAndUpdateRunsOnChangeOnly) {
  Harness h;
  h.load.psrc[0] = CoreStrg("BUS1");
  h.load.psrc[1] = CoreStrg("0");
  h.load.psrc[2] = CoreStrg("1");
  h.slot("BUS1", -1.0);
  h.start();
  EXPECT_EQ(g.update, 1) << "the first tick always updates";
  EXPECT_EQ(*h.ins->stb().params.at(0), 0.0);
  EXPECT_EQ(*h.ins->stb().params.at(1), 0.5);
  EXPECT_EQ(*h.ins->stb().params.at(2), 1.0);
  h.ins->ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(g.update, 1) << "no change, no update";
  h.slot("BUS1", 0.5);
  h.ins->ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(g.update, 2);
  EXPECT_EQ(*h.ins->stb().params.at(0), 0.75);
  EXPECT_EQ(std::string(h.ins->prmtx().text()), "0.5;0;1;");
}

TEST(ModuleInstance, OutputsReachBusSlotAndEvfModulesOncePerSample) {
  for (uint8_t rev : {0, 1}) {
    Harness h;
    auto* e1 = new FakeEvf();
    auto* e2 = new FakeEvf();
    h.evfs.at(0) = CoreHndl<EvfInput>(e1);
    h.evfs.at(1) = CoreHndl<EvfInput>(e2);
    h.load.osrc[0] = CoreStrg("BUS3");
    h.load.osrc[1] = CoreStrg("MIX3");
    h.load.evfa[0] = 1;
    h.load.evfb[0] = 9;  // numbers beyond the program's modules are skipped
    h.load.evfrev = rev;
    g.meter = true;
    g.outs[0] = 0.75;
    g.outs[1] = 0.75;
    h.start();
    std::vector<double> l(10, 0.0), r(10, 0.0);
    h.run(l, r);
    g.outs[0] = 0.75;
    h.slot("BUS3", 0.0);
    h.ins->ctlup(0.0, 0, 0, 0);
    EXPECT_EQ(h.msrc->find_(CoreStrg("BUS3"), CoreStrg("t"))->value.load(), rev ? 0.0 : 0.0)
        << "an unchanged output is not written again";
    for (FakeEvf* e : {e1, e2}) {
      EXPECT_EQ(e->n, 10);
      EXPECT_EQ(e->got[9], rev ? 0.25 : 0.75);
      EXPECT_EQ(e->box.value(), 10);
    }
  }
  Harness h;
  g.meter = true;
  g.outs[0] = 0.75;
  h.load.osrc[0] = CoreStrg("BUS3");
  h.start();
  EXPECT_EQ(h.msrc->find_(CoreStrg("BUS3"), CoreStrg("t"))->value.load(), 0.5);
}

TEST(ModuleInstance, BusyEvfMailboxKeepsTheCountForTheNextPush) {
  Harness h;
  auto* e = new FakeEvf();
  h.evfs.at(0) = CoreHndl<EvfInput>(e);
  h.load.evfa[0] = 1;
  g.meter = true;
  h.start();
  std::vector<double> l(7, 0.0), r(7, 0.0);
  h.run(l, r);
  e->box.valueLock().acqre();
  h.ins->ctlup(0.0, 0, 0, 0);
  e->box.valueLock().relse();
  EXPECT_EQ(e->box.value(), 0);
  h.run(l, r);
  h.ins->ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(e->box.value(), 14);
  EXPECT_EQ(e->n, 14);
}

// ---- Failure, ghosts, allocation --------------------------------------------

TEST(ModuleInstance, FailedPreparationReleasesOnceAndPassesAudio) {
  struct Row {
    const char* label;
    double fail;
  } rows[] = {{"init below 0", 1}, {"exception in init", 2}};
  for (const Row& row : rows) {
    Harness h;
    h.load.consts[0] = 3;
    h.load.consts[4] = row.fail;
    EXPECT_EQ(h.start(), 0) << row.label;
    EXPECT_EQ(g.release, 1) << row.label;
    EXPECT_FALSE(h.ins->loaded()) << row.label;
    auto l = testsig::noise<double>(64, 3), r = testsig::noise<double>(64, 4);
    const auto l0 = l, r0 = r;
    h.run(l, r);
    EXPECT_EQ(l, l0) << row.label;
    EXPECT_EQ(r, r0) << row.label;
    EXPECT_EQ(g.process, 0) << row.label;
    EXPECT_EQ(g.update, 0) << row.label;
    EXPECT_EQ(h.ins->prepr(48000, 64, h.fsys, 0), 0) << row.label;
    h.ins.reset();
    EXPECT_EQ(g.release, 1) << row.label << ": no second release";
  }
}

TEST(ModuleInstance, GhostRunsOnlyWhenForced) {
  Harness h;
  h.load.ghost = 1;
  h.load.consts[0] = 2;
  EXPECT_EQ(h.start(), 0);
  EXPECT_EQ(g.init, 0);
  EXPECT_EQ(h.ins->prepr(48000, 64, h.fsys, 1), 2);
  h.ins->ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(h.ins->state(), 2);
  h.ins->ctlup(0.0, 1, 0, 0);
  EXPECT_EQ(h.ins->state(), 3);
  double l = 1.0, r = 1.0;
  h.ins->procs(&l, &r, 1, nullptr, nullptr, 0, 0);
  EXPECT_EQ(g.process, 0);
  h.ins->procs(&l, &r, 1, nullptr, nullptr, 1, 0);
  EXPECT_EQ(g.process, 1);
}

TEST(ModuleInstance, AudioPathAndControlStepDoNotAllocate) {
  Harness h(1000);
  auto* e = new FakeEvf();
  h.evfs.at(0) = CoreHndl<EvfInput>(e);
  h.load.evfa[0] = 1;
  h.load.osrc[0] = CoreStrg("BUS2");
  h.load.mode = CoreStrg("BUS4");
  h.slot("BUS4", -1.0);
  g.meter = true;
  h.load.consts[1] = 16;
  h.start();
  h.ins->setbk(500, 64);
  std::vector<double> l(64, 0.1), r(64, 0.2);
  std::vector<float> fl(300, 0.1f), fr(300, 0.2f);
  EXPECT_NO_ALLOC(h.run(l, r));
  EXPECT_NO_ALLOC(h.ins->ctlup(0.0, 0, 0, 0));
  EXPECT_NO_ALLOC(h.ins->prcrt(l.data(), r.data(), nullptr, nullptr, 64));
  EXPECT_NO_ALLOC(h.ins->prcfl(fl.data(), fr.data(), fl.data(), fr.data(), 300));
}

TEST(ModuleInstance, MonitoringModeFadesToAlignedDrySignal) {
  Harness h(0, 100);
  h.load.mode = CoreStrg("BUS5");
  h.load.consts[0] = 3;
  h.load.consts[1] = 4;
  h.slot("BUS5", -1.0);
  h.start();
  EXPECT_EQ(h.ins->monitoring(), 0);
  h.slot("BUS5", 0.0);
  const int before = g.update;
  h.ins->ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(h.ins->monitoring(), 10);
  EXPECT_EQ(g.update, before + 1) << "a mode change alone calls update";
  auto l = testsig::noise<double>(2000, 5), r = testsig::noise<double>(2000, 6);
  const auto l0 = l;
  h.run(l, r);
  for (size_t i = 1500; i < 2000; ++i) ASSERT_NEAR(l[i], l0[i - 6], 1e-12) << i;
}

// ---- Set-up -------------------------------------------------------------------

namespace {
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}
// writeWav: a ramp of `frames` samples rising by 100 steps per sample.
void writeWav(const std::string& path, int frames) {
  std::vector<double> ramp(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) ramp[static_cast<size_t>(i)] = i * 100 / 32768.0;
  writeWav16(path, ramp);
}
}  // namespace

TEST(ModuleSetup, SectionValuesBindProcessorFilesAndSources) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  writeBytes(d + "doc.xml", "0123456789");
  writeBytes(d + "comp.DLL", "not a library");
  writeWav(d + "w.wav", 50);
  struct Row {
    const char* label;
    const char* fun;
    const char* procname;
  } rows[] = {{"known", "test", "test"}, {"unknown", "nosuch", "magnuslim"}, {"empty", "", "magnuslim"}};
  for (const Row& row : rows) {
    Harness h;
    h.load.fun = CoreStrg(row.fun);
    h.ins->ldprg(h.fsys, h.load);
    EXPECT_EQ(std::string(h.ins->procname().text()), row.procname) << row.label;
    EXPECT_EQ(h.ins->state(), 1) << row.label;
  }
  Harness h;
  h.load.docs[0] = CoreStrg((d + "doc.xml").c_str());
  h.load.docs[1] = CoreStrg((d + "../x/doc.xml").c_str());
  h.load.docs[2] = CoreStrg((d + "comp.DLL").c_str());
  h.load.docs[3] = CoreStrg((d + "absent.xml").c_str());
  h.load.waves[0] = CoreStrg((d + "w.wav").c_str());
  h.load.waves[1] = CoreStrg((d + "missing.wav").c_str());
  h.load.ctexts[2] = CoreStrg("abc");
  h.ins->ldprg(h.fsys, h.load);
  CoreMstb& st = h.ins->stb();
  EXPECT_EQ(st.docs.at(0)->count(), 12u);
  EXPECT_EQ(st.cview.doclens[0], 12);
  EXPECT_EQ(st.docs.at(0)->at(0)[10], 0);
  EXPECT_EQ(std::string(h.ins->doctx(0).text()), "0123456789");
  EXPECT_EQ(st.docs.at(1)->count(), 0u) << "a path with .. is refused";
  EXPECT_EQ(std::string(h.ins->doctx(2).text()), "not a library") << "a .DLL document stays a document";
  EXPECT_FALSE(h.ins->modl().valid()) << "and is never run";
  EXPECT_EQ(st.docs.at(3)->count(), 0u);
  EXPECT_EQ(h.ins->doctx(10).size(), 0);
  EXPECT_EQ(st.waves.at(0)->count(), 50u);
  EXPECT_NEAR(st.cview.waves[0][2], 200.0 / 32768.0, 1e-6);
  EXPECT_EQ(st.cview.wavelens[1], 0) << "a missing wave empties its element";
  EXPECT_EQ(std::string(st.texts.at(2)->text()), "abc");

  // A clone reads its files again into its own arrays.
  CoreHndl<CoreMins> cl = CoreMins::clone(*h.ins, h.fsys);
  EXPECT_EQ(cl->state(), 1);
  EXPECT_EQ(std::string(cl->doctx(0).text()), "0123456789");
  EXPECT_NE(cl->stb().cview.docs[0], st.cview.docs[0]);
  EXPECT_EQ(cl->stb().waves.at(0)->count(), 50u);

  // An empty name keeps the previous element; an unload empties the state.
  h.load.docs[0] = CoreStrg("");
  h.ins->ldprg(h.fsys, h.load);
  EXPECT_EQ(std::string(h.ins->doctx(0).text()), "0123456789");
  h.ins->unlod();
  EXPECT_EQ(h.ins->state(), 0);
}

// A ".DLL" document names a module library that loads only from the
// configured module-library folder, as stem + "x64.so": its five named entries
// resolve, a reload of the unchanged file keeps the library already open, and
// a changed file is loaded afresh.
TEST(ModuleSetup, ModuleLibraryLoadsFromTheModuleFolderAndIsKeptWhileUnchanged) {
  TempDir docs, mods;
  writeBytes(docs.path() + "/comp.DLL", "image of another platform's library");
  std::filesystem::copy_file(TV_MODULE_STUB, mods.path() + "/compx64.so");
  using Entry = int (*)();

  Harness h(0, 1000, mods.path());
  h.load.docs[2] = CoreStrg((docs.path() + "/comp.DLL").c_str());
  h.ins->ldprg(h.fsys, h.load);
  ASSERT_TRUE(h.ins->modl().valid());
  for (int32_t i = 0; i < CoreModl::kEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.ins->modl()->resol(i), i >= 12 && i <= 16);
    if (h.ins->modl()->resol(i)) {
      EXPECT_EQ(reinterpret_cast<Entry>(h.ins->modl()->entry(i))(), i);
    }
  }
  EXPECT_EQ(std::string(h.ins->doctx(2).text()), "image of another platform's library")
      << "the document itself stays a document";

  // Unchanged on disk: the reload keeps the very module it had.
  const CoreModl* first = h.ins->modl().get();
  h.ins->ldprg(h.fsys, h.load);
  EXPECT_EQ(h.ins->modl().get(), first);

  // A changed file (one byte appended) is loaded again.
  { std::ofstream(mods.path() + "/compx64.so", std::ios::binary | std::ios::app) << '\0'; }
  h.ins->ldprg(h.fsys, h.load);
  ASSERT_TRUE(h.ins->modl().valid());
  EXPECT_NE(h.ins->modl().get(), first);
  EXPECT_TRUE(h.ins->modl()->resol(16));

  // Without a module folder nothing is loaded, whatever the document holds.
  Harness none;
  none.load.docs[2] = h.load.docs[2];
  none.ins->ldprg(none.fsys, none.load);
  EXPECT_FALSE(none.ins->modl().valid());
}

// A module image unpacked from a container read from a trusted folder runs
// from memory and gives what the module-folder copy gives (a reload of the
// same image keeps the module); the same image as a loose file, as bytes
// handed over (a chunk) or in a container outside the trusted folder follows
// the module-folder rule.
TEST(ModuleSetup, ModuleImageRunsFromMemoryOnlyOutOfATrustedContainer) {
  TempDir data, other, mods;
  std::ifstream f(TV_MODULE_STUB, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string c = plaincntr({{"COMP.DLL", image}});
  writeBytes(data.path() + "/lib.bin", c);
  writeBytes(other.path() + "/lib.bin", c);
  writeBytes(other.path() + "/comp.DLL", image);
  using Entry = int (*)();
  auto entries = [&](Harness& h) {
    if (!h.ins->modl().valid()) return false;
    for (int32_t i = 12; i <= 16; ++i)
      if (!h.ins->modl()->resol(i) || reinterpret_cast<Entry>(h.ins->modl()->entry(i))() != i) return false;
    return true;
  };
  {
    Harness h;
    h.fsys->settr({data.path()});
    ASSERT_TRUE(h.fsys->ldfil(CoreStrg((data.path() + "/lib.bin").c_str())));
    h.load.docs[2] = CoreStrg("comp.DLL");
    h.ins->ldprg(h.fsys, h.load);
    EXPECT_TRUE(entries(h));
    const CoreModl* first = h.ins->modl().get();
    h.ins->ldprg(h.fsys, h.load);
    EXPECT_EQ(h.ins->modl().get(), first) << "the same image keeps its module";
  }
  struct Row {
    const char* what;
    bool modfolder;
    bool runs;
  };
  for (const Row& r : {Row{"outside, no module folder", false, false}, Row{"outside, module folder", true, true}}) {
    SCOPED_TRACE(r.what);
    if (r.modfolder) std::filesystem::copy_file(TV_MODULE_STUB, mods.path() + "/compx64.so");
    for (int way = 0; way < 3; ++way) {
      Harness h(0, 1000, r.modfolder ? mods.path() : "");
      h.fsys->settr({data.path()});
      if (way == 0) {
        ASSERT_TRUE(h.fsys->ldfil(CoreStrg((other.path() + "/lib.bin").c_str())));
        h.load.docs[2] = CoreStrg("comp.DLL");
      } else if (way == 1) {
        h.load.docs[2] = CoreStrg((other.path() + "/comp.DLL").c_str());
      } else {
        uint8_t e = 0;
        const int32_t id = h.fsys->regit(e, CoreStrg("CHUNK.DLL"), false, true, true, false);
        h.fsys->setim(id, reinterpret_cast<const uint8_t*>(image.data()), static_cast<int32_t>(image.size()));
        h.load.docs[2] = CoreStrg("CHUNK.DLL");
      }
      h.ins->ldprg(h.fsys, h.load);
      EXPECT_EQ(entries(h), r.runs && way != 2) << way;
      // Whatever ran came from the module folder, never from memory.
      if (h.ins->modl().valid()) {
        EXPECT_FALSE(h.ins->modl()->library()->sameb(reinterpret_cast<const uint8_t*>(image.data()),
                                                     static_cast<int64_t>(image.size())))
            << way;
      }
    }
  }
}

TEST(ModuleSetup, ParameterVariablesAreNamedAfterTheInstance) {
  Harness h;
  EXPECT_EQ(std::string(h.ins->param(0).name.text()), "EXTERNAL11");
  EXPECT_EQ(std::string(h.ins->param(31).name.text()), "EXTERNAL132");
}

// ---- Limiter processors through an instance ---------------------------------

namespace {
// impulsesLeaveAt: an impulse on the left (sample 100) and one on the right
// (sample 300), fed to the harness's instance in host blocks of `piece`,
// leave exactly `lat` samples later at their height, within `tol` (the
// oversampling filters band-limit them, which lowers their peaks a little).
void impulsesLeaveAt(Harness& h, int32_t lat, size_t piece, double tol) {
  auto l = testsig::impulse<double>(1024, 100, 0.5);
  auto r = testsig::impulse<double>(1024, 300, -0.25);
  for (size_t at = 0; at < l.size(); at += piece) {
    const int32_t n = static_cast<int32_t>(std::min(piece, l.size() - at));
    h.ins->procs(l.data() + at, r.data() + at, n, nullptr, nullptr, 0, 0);
  }
  const size_t wantL = 100 + static_cast<size_t>(lat), wantR = 300 + static_cast<size_t>(lat);
  EXPECT_EQ(testsig::loudest(l), wantL);
  EXPECT_EQ(testsig::loudest(r), wantR);
  EXPECT_NEAR(l[wantL] / 0.5, 1.0, tol);
  EXPECT_NEAR(r[wantR] / -0.25, 1.0, tol);
}
}  // namespace

// An impulse through an instance of each limiter processor leaves exactly at
// the latency the instance reports. The instance either runs fixed frames fed
// one sample per call (as the engine feeds it) or has sub-block mode allowed
// and is fed host blocks of 37 samples; the limiters ask for no sub-blocks, so
// both keep the gather delay of frames - 1 inside the reported latency.
TEST(LimiterInstance, ImpulseLeavesAtTheReportedLatency) {
  TempDir dir;
  for (const char* name : {"magnuslim", "magnuslimfir", "magnuslimfirz"}) {
    for (uint8_t sub : {0, 1}) {
      for (int32_t f : {1, 2, 4}) {
        for (int32_t frames : {1, 64}) {
          const std::string label = std::string(name) + (sub ? " sub-block" : " fixed") + " F" + std::to_string(f) +
                                    " frames " + std::to_string(frames);
          SCOPED_TRACE(label);
          const std::string wav = dir.path() + "/k" + std::to_string(f) + ".wav";
          writeWav16(wav, testsig::ovsKernel(f));
          Harness h(0, 1000, "", sub);
          h.load.fun = CoreStrg(name);
          h.load.waves[0] = CoreStrg(wav.c_str());
          h.load.consts = {};
          h.load.consts[0] = frames;
          h.load.consts[1] = f;
          h.load.consts[5] = h.load.consts[6] = 20.0;  // release ms; ceiling 0 dBFS, input gain 0 dB
          h.load.consts[14] = 1.0;                     // second stage flag where allowed
          const int32_t lat = h.start();
          ASSERT_TRUE(h.ins->prepared());
          ASSERT_EQ(std::string(h.ins->procname().text()), name);
          if (std::string(name) == "magnuslim") {
            EXPECT_EQ(lat, f == 1 ? frames - 1 : frames + 5);
          } else if (f == 1) {
            EXPECT_EQ(lat, frames - 1);
          }
          // Below the ceiling the limiter leaves the impulse alone.
          impulsesLeaveAt(h, lat, sub ? 37 : 1, f == 1 ? 1e-12 : 0.1);
        }
      }
    }
  }
}

// ---- Autogain instances -----------------------------------------------------

namespace {

constexpr const char* kAutogainDoc =
    "<CONTENT><ATTACK>50</ATTACK><RELEASE>50</RELEASE><SMOOTH>20</SMOOTH><GAINOUT>-12</GAINOUT></CONTENT>";

// loadAutogain: the harness loads "autogain" at factor f with the kernel for
// f and the parameter document `doc`; n main channels, target or reference
// loop, range 0 dB (unity gain) unless changed afterwards.
void loadAutogain(Harness& h, const TempDir& dir, int32_t f, int32_t n, bool target,
                  const std::string& doc = kAutogainDoc) {
  h.load.fun = CoreStrg("autogain");
  const std::string wav = dir.path() + "/k" + std::to_string(f) + ".wav";
  writeWav16(wav, testsig::ovsKernel(f));
  h.load.waves[0] = CoreStrg(wav.c_str());
  h.load.docs[0] = CoreStrg(dir.put("agc.xml", doc).c_str());
  h.load.consts = {};
  h.load.consts[0] = 1;
  h.load.consts[1] = f;
  h.load.consts[2] = n;
  h.load.consts[4] = target ? 1 : 0;
}

double rms(const std::vector<double>& v, size_t from) {
  double s = 0.0;
  for (size_t i = from; i < v.size(); ++i) s += v[i] * v[i];
  return std::sqrt(s / static_cast<double>(v.size() - from));
}

}  // namespace

// An impulse through an autogain instance leaves exactly at the latency the
// instance reports: both loops at unity gain, fixed mode fed one sample per
// call and sub-block mode fed host blocks of 37, with and without the
// oversampler's own block length. In its own sub-blocks the instance adds no
// gather delay, so the reported latency is the oversampler's alone there.
TEST(AutogainInstance, ImpulseLeavesAtTheReportedLatency) {
  TempDir dir;
  for (bool target : {false, true}) {
    for (uint8_t sub : {0, 1}) {
      for (int32_t stageBlock : {0, 32}) {
        for (int32_t f : {1, 2, 4}) {
          for (int32_t frames : {1, 64}) {
            const std::string label = std::string(target ? "target" : "reference") + (sub ? " sub-block" : " fixed") +
                                      " stage block " + std::to_string(stageBlock) + " F" + std::to_string(f) +
                                      " frames " + std::to_string(frames);
            SCOPED_TRACE(label);
            Harness h(0, 1000, "", sub);
            loadAutogain(h, dir, f, 2, target);  // reference: the side-chain pair
            h.load.consts[0] = frames;
            h.load.consts[10] = stageBlock;
            h.load.consts[12] = 2;
            const int32_t lat = h.start();
            ASSERT_TRUE(h.ins->prepared());
            ASSERT_EQ(std::string(h.ins->procname().text()), "autogain");
            if (f == 1) {
              EXPECT_EQ(lat, frames - 1);
            }
            impulsesLeaveAt(h, lat, sub ? 37 : 1, f == 1 ? 1e-12 : 0.1);
          }
        }
      }
    }
  }
}

// n below 1, more channels than the six work channels (2n for the reference
// loop, n for the target loop) and a malformed parameter document fail the
// preparation: the instance stays unprepared and the audio passes.
TEST(AutogainInstance, RefusedSetUpsLeaveTheAudioUntouched) {
  struct Case {
    const char* label;
    double n;
    bool target;
    const char* doc;
    bool prepared;
  };
  const Case cases[] = {
      {"n 0", 0, false, kAutogainDoc, false},
      {"n -1 target", -1, true, kAutogainDoc, false},
      {"reference n 3: six channels", 3, false, kAutogainDoc, true},
      {"reference n 4: eight channels", 4, false, kAutogainDoc, false},
      {"target n 6", 6, true, kAutogainDoc, true},
      {"target n 7", 7, true, kAutogainDoc, false},
      {"reference n 2e9", 2e9, false, kAutogainDoc, false},
      {"malformed document", 1, false, "<CONTENT><ATTACK>1</ATTACK></CONTENT></CONTENT>", false},
      {"no document", 1, false, "", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h(0, 1000, "", 0);
    loadAutogain(h, dir, 2, 1, c.target, c.doc);
    h.load.consts[2] = c.n;
    h.start();
    EXPECT_EQ(h.ins->prepared(), c.prepared);
    if (c.prepared) continue;
    auto l = testsig::noise(256, 1, 0.5), r = testsig::noise(256, 2, 0.5);
    const auto l0 = l, r0 = r;
    h.run(l, r);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
  }
}

// With n = 2 the side-chain pair is the reference: the main pair ends at its
// level, with and without oversampling.
TEST(AutogainInstance, MainPairReachesTheSideChainLevel) {
  TempDir dir;
  for (int32_t f : {1, 4}) {
    SCOPED_TRACE(f);
    Harness h(0, 1000, "", 0);
    loadAutogain(h, dir, f, 2, false);
    h.load.sidechain = 1;
    h.load.consts[0] = 32;
    h.load.consts[3] = 24;
    h.start();
    ASSERT_TRUE(h.ins->prepared());
    const size_t n = 96000;
    auto l = testsig::sine(n, 1000.0, 48000.0, 0.1), r = testsig::sine(n, 700.0, 48000.0, 0.1);
    auto scl = testsig::sine(n, 1000.0, 48000.0, 0.4), scr = testsig::sine(n, 700.0, 48000.0, 0.4);
    h.run(l, r, &scl, &scr);
    EXPECT_NEAR(rms(l, n / 2) / rms(scl, n / 2), 1.0, 0.02);
    EXPECT_NEAR(rms(r, n / 2) / rms(scr, n / 2), 1.0, 0.02);
  }
}
