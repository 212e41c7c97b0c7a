// The "autogain" processor: its callbacks on a bare state block, and module
// instances of it (latency, refused channel counts, side-chain reference).
#include "engine/processors/ProcAutogain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/blocks/CoreAgbl.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kDoc =
    "<CONTENT><ATTACK>50</ATTACK><RELEASE>50</RELEASE><SMOOTH>20</SMOOTH><GAINOUT>-12</GAINOUT></CONTENT>";

// ---- Callbacks on a state block, as the instance hands it over ------------

struct Module {
  CoreMstb s;
  double* consts = s.consts.at(0);
  double* params = s.params.at(0);
  double* outs = s.outs.at(0);
  CoreHndl<CoreMdef> def = ProcAutogain::def("autogain");
  int32_t latency = -1;

  // frames, factor, n, range dB, target loop, operating mode; RMS detection.
  Module(int32_t frames, int32_t factor, int32_t n, double range, bool target, int32_t mode) {
    consts[0] = frames;
    consts[1] = factor;
    consts[2] = n;
    consts[3] = range;
    consts[4] = target ? 1 : 0;
    consts[6] = mode;
    s.rate = 48000;
    s.pool = CoreHndl<CorePool>(new CorePool());
    const auto k = testsig::ovsKernel(std::max(factor, 1));
    CoreVect<double>& w = *s.waves.at(0);
    w.resize(static_cast<uint32_t>(k.size()));
    std::copy(k.begin(), k.end(), w.at(0));
    CoreVect<uint8_t>& d = *s.docs.at(0);
    d.resize(static_cast<uint32_t>(std::strlen(kDoc)) + 1);
    std::memcpy(d.at(0), kDoc, std::strlen(kDoc) + 1);
    s.rview();
  }
  ~Module() {
    if (latency >= 0) def->release(&s, def.get());
  }
  int32_t init() {
    latency = def->init(&s);
    if (latency >= 0) def->update(&s, def.get(), 0.5, 1);
    return latency;
  }
  // Processes the work channels in calls of `frames`.
  void run(std::vector<std::vector<double>>& ch) {
    const size_t step = static_cast<size_t>(s.frames);
    for (size_t at = 0; at + step <= ch[0].size(); at += step) {
      double* w[6] = {};
      for (size_t c = 0; c < ch.size(); ++c) w[c] = ch[c].data() + at;
      def->process(&s, w, s.frames, def.get());
    }
  }
  const CoreAgbl& block() const { return *static_cast<const CoreAgbl*>(s.priv1); }
};

// ---- Module instances ------------------------------------------------------

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A mono 48 kHz 16-bit WAV of the oversampling kernel for factor f.
std::string kernelWav(const TempDir& dir, int32_t f) {
  const auto k = testsig::ovsKernel(f);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(static_cast<uint32_t>(36 + k.size() * 2));
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  b += "data";
  u32(static_cast<uint32_t>(k.size() * 2));
  for (double v : k) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)))));
  const std::string path = dir.path() + "/k" + std::to_string(f) + ".wav";
  writeFile(path, b);
  return path;
}

// An "autogain" instance of a program, with the parameter document kDoc
// unless told otherwise.
struct Instance {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreMreg> reg{new CoreMreg()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreHndl<CoreMins> ins;
  ModLoad load;

  Instance(uint8_t subblk, int32_t factor, const std::string& doc = kDoc) {
    ins = CoreHndl<CoreMins>(new CoreMins(CoreStrg("EXTERNAL1"), reg, CoreHndl<CoreMsrc>(new CoreMsrc()), pool,
                                          CoreHndl<CoreModh>(), &evfs, subblk, 0, 1000, 0, 0, CoreStrg(""),
                                          &scopes));
    load.fun = CoreStrg("autogain");
    load.waves[0] = CoreStrg(kernelWav(dir, factor).c_str());
    const std::string docPath = dir.path() + "/agc.xml";
    writeFile(docPath, doc);
    load.docs[0] = CoreStrg(docPath.c_str());
    load.consts[1] = factor;
  }
  int32_t start() {
    ins->ldprg(fsys, load);
    const int32_t lat = ins->prepr(48000, 64, fsys, 0);
    ins->ctlup(0.0, 0, 0, 0);
    return lat;
  }
  // Host blocks of `piece` samples (1 in fixed mode, as the engine feeds it).
  void run(std::vector<double>& l, std::vector<double>& r, size_t piece, std::vector<double>* scl = nullptr,
           std::vector<double>* scr = nullptr) {
    for (size_t at = 0; at < l.size(); at += piece) {
      const int32_t n = static_cast<int32_t>(std::min(piece, l.size() - at));
      ins->procs(l.data() + at, r.data() + at, n, scl ? scl->data() + at : nullptr,
                 scr ? scr->data() + at : nullptr, 0, 0);
    }
  }
};

double rms(const std::vector<double>& v, size_t from) {
  double s = 0.0;
  for (size_t i = from; i < v.size(); ++i) s += v[i] * v[i];
  return std::sqrt(s / static_cast<double>(v.size() - from));
}

}  // namespace

// An impulse through an instance leaves exactly at the latency the instance
// reports: both loops at a range of 0 dB (unity gain), fixed mode fed one
// sample per call and sub-block mode fed host blocks of 37, with and without
// the oversampler's own block length.
TEST(AutogainInstance, ImpulseLeavesAtTheReportedLatency) {
  for (bool target : {false, true}) {
    for (uint8_t sub : {0, 1}) {
      for (int32_t stageBlock : {0, 32}) {
        for (int32_t f : {1, 2, 4}) {
          for (int32_t frames : {1, 64}) {
            const std::string label = std::string(target ? "target" : "reference") + (sub ? " sub-block" : " fixed") +
                                      " stage block " + std::to_string(stageBlock) + " F" + std::to_string(f) +
                                      " frames " + std::to_string(frames);
            SCOPED_TRACE(label);
            Instance h(sub, f);
            h.load.consts[0] = frames;
            h.load.consts[2] = 2;  // n: left and right, reference on the side-chain pair
            h.load.consts[4] = target ? 1 : 0;
            h.load.consts[10] = stageBlock;
            h.load.consts[12] = 2;
            const int32_t lat = h.start();
            ASSERT_TRUE(h.ins->prepared());
            ASSERT_EQ(std::string(h.ins->procname().text()), "autogain");
            if (f == 1) {
              EXPECT_EQ(lat, frames - 1);
            }
            auto l = testsig::impulse<double>(1024, 100, 0.5);
            auto r = testsig::impulse<double>(1024, 300, -0.25);
            h.run(l, r, sub ? 37 : 1);
            const size_t wantL = 100 + static_cast<size_t>(lat), wantR = 300 + static_cast<size_t>(lat);
            EXPECT_EQ(testsig::loudest(l), wantL);
            EXPECT_EQ(testsig::loudest(r), wantR);
            const double tol = f == 1 ? 1e-12 : 0.1;
            EXPECT_NEAR(l[wantL] / 0.5, 1.0, tol);
            EXPECT_NEAR(r[wantR] / -0.25, 1.0, tol);
          }
        }
      }
    }
  }
}

// n below 1, or more channels than the six work channels (2n for the
// reference loop, n for the target loop), and a malformed parameter document
// fail the preparation: the instance stays unprepared and the audio passes.
TEST(AutogainInstance, RefusedSetUpsLeaveTheAudioUntouched) {
  struct Case {
    const char* label;
    double n;
    bool target;
    const char* doc;
    bool prepared;
  };
  const Case cases[] = {
      {"n 0", 0, false, kDoc, false},
      {"n -1 target", -1, true, kDoc, false},
      {"reference n 3: six channels", 3, false, kDoc, true},
      {"reference n 4: eight channels", 4, false, kDoc, false},
      {"target n 6", 6, true, kDoc, true},
      {"target n 7", 7, true, kDoc, false},
      {"malformed document", 1, false, "<CONTENT><ATTACK>1</ATTACK></CONTENT></CONTENT>", false},
      {"no document", 1, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Instance h(0, 2, c.doc);
    h.load.consts[2] = c.n;
    h.load.consts[4] = c.target ? 1 : 0;
    h.start();
    EXPECT_EQ(h.ins->prepared(), c.prepared);
    if (c.prepared) continue;
    auto l = testsig::noise(256, 1, 0.5), r = testsig::noise(256, 2, 0.5);
    const auto l0 = l, r0 = r;
    h.run(l, r, 1);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
  }
}

// With n = 2 the side-chain pair is the reference: the main pair ends at its
// level, at every oversampling factor.
TEST(AutogainInstance, MainPairReachesTheSideChainLevel) {
  for (int32_t f : {1, 4}) {
    SCOPED_TRACE(f);
    Instance h(0, f);
    h.load.sidechain = 1;
    h.load.consts[0] = 32;
    h.load.consts[2] = 2;
    h.load.consts[3] = 24;
    h.start();
    ASSERT_TRUE(h.ins->prepared());
    const size_t n = 96000;
    auto l = testsig::sine(n, 1000.0, 48000.0, 0.1), r = testsig::sine(n, 700.0, 48000.0, 0.1);
    auto scl = testsig::sine(n, 1000.0, 48000.0, 0.4), scr = testsig::sine(n, 700.0, 48000.0, 0.4);
    h.run(l, r, 1, &scl, &scr);
    EXPECT_NEAR(rms(l, n / 2) / rms(scl, n / 2), 1.0, 0.02);
    EXPECT_NEAR(rms(r, n / 2) / rms(scr, n / 2), 1.0, 0.02);
  }
}

// Mode 1 publishes the gain * 1e-10; an instance in mode 2 that gets that
// value as parameter 5 applies the same gain. Mode 0 and the target loop
// (whatever its mode constant) publish nothing.
TEST(ProcAutogain, PublishedGainFeedsTheFixedGainMode) {
  Module meter(16, 1, 1, 24.0, false, 1);
  ASSERT_GE(meter.init(), 0);
  std::vector<std::vector<double>> ch = {testsig::sine(96000, 1000.0, 48000.0, 0.1),
                                         testsig::sine(96000, 1000.0, 48000.0, 0.4)};
  meter.run(ch);
  ASSERT_TRUE(meter.def->meter(&meter.s, meter.def.get()));
  EXPECT_EQ(meter.outs[0], meter.block().gain() * 1e-10);
  EXPECT_NEAR(meter.outs[0], 4e-10, 4e-12);

  Module fixed(16, 1, 1, 24.0, false, 2);
  ASSERT_GE(fixed.init(), 0);
  fixed.params[4] = meter.outs[0];
  fixed.def->update(&fixed.s, fixed.def.get(), 0.5, 1);
  const auto in = testsig::noise(256, 9, 0.2);
  std::vector<std::vector<double>> fch = {in, testsig::noise(256, 10, 0.9)};
  fixed.run(fch);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(fch[0][i], in[i] * (meter.outs[0] * 1e10)) << i;
  EXPECT_FALSE(fixed.def->meter(&fixed.s, fixed.def.get()));

  struct Case {
    const char* label;
    bool target;
    int32_t mode;
  };
  const Case quiet[] = {{"reference mode 0", false, 0}, {"target mode 1", true, 1}};
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.label);
    Module m(16, 1, 1, 24.0, c.target, c.mode);
    ASSERT_GE(m.init(), 0);
    m.outs[0] = 0.75;
    EXPECT_FALSE(m.def->meter(&m.s, m.def.get()));
    EXPECT_EQ(m.outs[0], 0.75);
  }
}

// The document's lists reach the block; an absent GAINOUT reads 0 dB.
TEST(ProcAutogain, DocumentListsReachTheBlock) {
  Module m(1, 1, 1, 12.0, true, 0);
  ASSERT_GE(m.init(), 0);
  EXPECT_EQ(m.block().value(CoreAgbl::kAttack), 50.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kRelease), 50.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kSmooth), 20.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kGainOut), -12.0);
  m.def->release(&m.s, m.def.get());
  const std::string noGain = "<CONTENT><ATTACK>1</ATTACK></CONTENT>";
  CoreVect<uint8_t>& d = *m.s.docs.at(0);
  d.resize(static_cast<uint32_t>(noGain.size()) + 1);
  std::memcpy(d.at(0), noGain.c_str(), noGain.size() + 1);
  ASSERT_GE(m.init(), 0);
  EXPECT_EQ(m.block().value(CoreAgbl::kAttack), 1.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kGainOut), 0.0);
}

TEST(ProcAutogain, ControlAndProcessingAllocateNothing) {
  for (bool target : {false, true}) {
    SCOPED_TRACE(target ? "target" : "reference");
    Module m(64, 4, 2, 12.0, target, 1);
    ASSERT_GE(m.init(), 0);
    std::vector<std::vector<double>> ch;
    for (uint32_t c = 0; c < 4; ++c) ch.push_back(testsig::noise(64, c, 0.3));
    m.run(ch);
    EXPECT_NO_ALLOC(m.run(ch));
    EXPECT_NO_ALLOC(m.def->update(&m.s, m.def.get(), 0.5, 1));
    EXPECT_NO_ALLOC(m.def->meter(&m.s, m.def.get()));
  }
}

TEST(ProcAutogain, RegistryEntry19) {
  CoreMreg reg;
  EXPECT_EQ(reg.find(CoreStrg("autogain")), 19);
  EXPECT_EQ(reg.def(19)->init, &ProcAutogain::init);
  EXPECT_EQ(ProcAutogain::def("jetcomp").get(), nullptr);
  EXPECT_EQ(ProcAutogain::def(nullptr).get(), nullptr);
}
