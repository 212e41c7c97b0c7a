// The utility processors: the dither grid, the controller's steps, the DC
// offset, "basiccompilehybrid" around a module library (factors 1 and 2, a
// failing preparation, closing only what was opened), the refused set-ups
// and the delay of an instance against its reported latency.
#include "engine/processors/ProcUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/dsp/CoreDls_.h"
#include "engine/dsp/CoreModl.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/PlainContainer.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

using UtilityChans = std::vector<std::vector<double>>;

// A module rig: "basiccompilehybrid" with the test module library bound.
struct HybridRig : ProcRig {
  CoreHndl<CoreModl> modl{new CoreModl()};
  HybridRig(int32_t frames, int32_t f, double cmpinResult) : ProcRig("basiccompilehybrid", frames, f) {
    auto* disk = new CoreDls_();
    CoreHndl<CoreDllb> dl(disk);
    EXPECT_TRUE(disk->load(CoreStrg(TV_HYBRID_STUB)));
    modl->attach(dl);
    s.module = modl.get();
    c(9) = 1;  // the kernel is wave 1
    c(20) = cmpinResult;
    s.block = frames;
  }
  // Released while the module library is still bound.
  ~HybridRig() {
    if (latency >= 0) def->release(&s, def.get());
    latency = -1;
  }
};

}  // namespace

// The dither output lies on the grid k / (2^(b-1) - 0.5) for every word
// length 1..31 and type; a word length outside 1..31 and a negative type
// leave the samples as they are, and so does every block before the first
// update.
TEST(ProcUtility, DitherGrid) {
  struct Row {
    const char* label;
    int mode, bits;
    bool changes;
  };
  const Row rows[] = {{"rounding 16", 0, 16, true}, {"triangular 8", 1, 8, true},  {"high-passed 12", 2, 12, true},
                      {"shaped 16", 3, 16, true},   {"one bit", 1, 1, true},       {"31 bits", 0, 31, true},
                      {"0 bits", 1, 0, false},      {"32 bits", 1, 32, false},     {"off", -1, 16, false}};
  const std::vector<double> in = testsig::noise(512, 9, 0.9);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ProcRig m("simpledithering", 64, 1);
    m.c(2) = 3;
    m.doc({{"MODE", std::to_string(r.mode)}, {"BITS", std::to_string(r.bits)}});
    m.latency = m.def->init(&m.s);
    ASSERT_EQ(m.latency, 63);
    UtilityChans c = {in, in, in, in};
    UtilityChans first = {std::vector<double>(in.begin(), in.begin() + 64), std::vector<double>(in.begin(), in.begin() + 64)};
    m.run(first);
    EXPECT_EQ(first[0], std::vector<double>(in.begin(), in.begin() + 64)) << "before the first update";
    m.update();
    m.run(c);
    const double q = std::ldexp(1.0, r.bits - 1) - 0.5;
    for (int k = 0; k < 3; ++k) {
      for (size_t i = 0; i < in.size(); ++i) {
        if (!r.changes) {
          ASSERT_EQ(c[k][i], in[i]) << "channel " << k << " sample " << i;
        } else {
          const double steps = c[k][i] * q;
          ASSERT_NEAR(steps, std::round(steps), 1e-6) << "channel " << k << " sample " << i;
          ASSERT_LE(std::fabs(c[k][i] - in[i]), (r.mode >= 3 ? 64.0 : 2.0) / q);
        }
      }
    }
    EXPECT_EQ(c[3], in) << "only CONST2 channels";
  }
  // An absent BITS key reads 0: the samples pass.
  ProcRig absent("simpledithering", 16, 1);
  ASSERT_EQ(absent.init(), 15);
  UtilityChans c = {in, in};
  absent.run(c);
  EXPECT_EQ(c[0], in);
}

// The controller's steps: toward a target above parameter 0 they grow by
// 1.5 up to 0.02 and the output climbs to 1 and stays; a target equal to
// parameter 0 halves the step down to 1e-6 and holds the output; a dB list
// value of -6.0206 targets 0.5.
TEST(ProcUtility, ControllerSteps) {
  ProcRig m("basiccontroller", 16, 1);
  *m.s.texts.at(0) = CoreStrg("0.9;0.9");
  ASSERT_EQ(m.def->init(&m.s), 15);
  m.latency = 15;
  m.p(0) = 0.2;
  m.p(1) = 0.5;
  struct Step {
    double step, out;
  };
  const Step climb[] = {{0.02, 0.02}, {0.02, 0.04}, {0.02, 0.06}};
  for (const Step& s : climb) {
    m.update();
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), s.out, 1e-12);
  }
  for (int i = 0; i < 100; ++i) m.update();
  ASSERT_TRUE(m.meter());
  EXPECT_EQ(m.out(0), 1.0);
  // Equal target: halving steps, the output stays.
  m.p(0) = 0.9;
  m.update();
  ASSERT_TRUE(m.meter());
  EXPECT_EQ(m.out(0), 1.0);
  // Below: one step of 0.02 * 0.5^2 (two halvings) downwards.
  m.p(0) = 0.95;
  m.update();
  ASSERT_TRUE(m.meter());
  EXPECT_NEAR(m.out(0), 1.0 - 0.005, 1e-12);
  m.update();
  ASSERT_TRUE(m.meter());
  EXPECT_NEAR(m.out(0), 1.0 - 0.005 - 0.0075, 1e-12) << "growing by 1.5 in the same direction";

  // -6.0206 dB targets 0.5: up from 0.49, down from 0.51.
  for (double p0 : {0.49, 0.51}) {
    ProcRig db("basiccontroller", 1, 1);
    *db.s.texts.at(0) = CoreStrg("-6.0206;-6.0206");
    db.c(5) = 1;
    ASSERT_EQ(db.def->init(&db.s), 0);
    db.latency = 0;
    db.p(0) = p0;
    db.update();
    ASSERT_TRUE(db.meter());
    EXPECT_EQ(db.out(0), p0 < 0.5 ? 0.02 : -0.01) << p0 << " (a turn halves the step)";
  }
}

// "basicdcoffset": CONST2 dB, added, or subtracted when CONST3 is 0.
TEST(ProcUtility, DcOffset) {
  for (int sign : {0, 1}) {
    ProcRig m("basicdcoffset", 8, 1);
    m.c(2) = 0.0;
    m.c(3) = sign;
    ASSERT_EQ(m.init(), 7);
    UtilityChans c = {std::vector<double>(8, 0.25), std::vector<double>(8, -0.5), std::vector<double>(8, 3.0)};
    m.run(c);
    EXPECT_EQ(c[0][2], sign ? 1.25 : -0.75);
    EXPECT_EQ(c[1][2], sign ? 0.5 : -1.5);
    EXPECT_EQ(c[2][2], 3.0);
  }
}

// The module runs at the oversampled rate on the oversampled block (it
// negates it), its latency is added, its parameter and output entries are
// called; release closes it once.
TEST(ProcUtility, CompileHybridRunsTheModule) {
  for (int32_t f : {1, 2}) {
    SCOPED_TRACE("F" + std::to_string(f));
    HybridRig m(64, f, 5.0);
    const int32_t lat = m.init();
    ASSERT_GE(lat, 63 + 5);
    EXPECT_EQ(m.out(2), 1.0) << "prepared once";
    EXPECT_EQ(m.s.rate, 48000 * f) << "the module and later readers see the oversampled rate";
    m.p(0) = 0.375;
    m.update();
    EXPECT_EQ(m.out(0), 0.375);
    EXPECT_TRUE(m.meter());
    UtilityChans c = {std::vector<double>(1024, 0.5), std::vector<double>(1024, -0.25)};
    m.run(c);
    EXPECT_EQ(m.out(1), 48000.0 * f);
    EXPECT_NEAR(c[0][900], -0.5, f == 1 ? 0.0 : 0.02);
    EXPECT_NEAR(c[1][900], 0.25, f == 1 ? 0.0 : 0.01);
    m.def->release(&m.s, m.def.get());
    m.latency = -1;
    EXPECT_EQ(m.out(3), 1.0) << "closed once";
  }
}

// Texts name keys (any case) of document 2 whose lists replace waves ("0"
// gives 1, 1); CONST9 0 takes the eighth wave as the kernel.
TEST(ProcUtility, CompileHybridWaves) {
  HybridRig m(16, 2, 0.0);
  const std::string doc = "<CONTENT><K1>0</K1><K2>0.5;0.25</K2></CONTENT>";
  CoreVect<uint8_t>& d = *m.s.docs.at(1);
  d.resize(static_cast<uint32_t>(doc.size()));
  for (size_t i = 0; i < doc.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(doc[i]);
  *m.s.texts.at(0) = CoreStrg(" k1 ");
  *m.s.texts.at(1) = CoreStrg("K2");
  m.c(9) = 0;
  EXPECT_EQ(m.def->init(&m.s), -1) << "the eighth wave is empty: no kernel for factor 2";
  m.def->release(&m.s, m.def.get());
  const CoreVect<double>& w0 = *m.s.waves.at(0);
  ASSERT_EQ(w0.count(), 2u);
  EXPECT_EQ(*w0.at(0), 1.0);
  EXPECT_EQ(*w0.at(1), 1.0);
  const CoreVect<double>& w1 = *m.s.waves.at(1);
  ASSERT_EQ(w1.count(), 2u);
  EXPECT_EQ(*w1.at(1), 0.25);
  const std::vector<double> k = testsig::ovsKernel(2);
  CoreVect<double>& w7 = *m.s.waves.at(7);
  w7.resize(static_cast<uint32_t>(k.size()));
  for (size_t i = 0; i < k.size(); ++i) *w7.at(static_cast<uint32_t>(i)) = k[i];
  m.s.rview();
  m.s.rate = 48000;
  EXPECT_GE(m.init(), 0) << "the eighth wave as the kernel";
}

// A failing cmpin fails the init and release still closes the module it
// opened; without a module (or with a kernel wave beyond the 24) nothing
// is opened, and release closes nothing.
TEST(ProcUtility, CompileHybridFailures) {
  struct Row {
    const char* label;
    bool module;
    double cmpin, wave;
    double opened;
  };
  const Row rows[] = {{"cmpin fails", true, -1.0, 1.0, 1.0},
                      {"no module", false, 0.0, 1.0, 0.0},
                      {"wave 25", true, 0.0, 25.0, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    HybridRig m(16, 2, r.cmpin);
    if (!r.module) m.s.module = nullptr;
    m.c(9) = r.wave;
    EXPECT_EQ(m.def->init(&m.s), -1);
    m.def->release(&m.s, m.def.get());
    EXPECT_EQ(m.out(2), r.opened);
    EXPECT_EQ(m.out(3), r.opened) << "closed exactly when opened";
    EXPECT_EQ(m.s.priv0, nullptr);
    EXPECT_EQ(m.s.priv1, nullptr);
  }
}

// An instance whose module fails its preparation passes the audio as it is.
TEST(UtilityInstance, FailingModulePassesAudio) {
  TempDir mods;
  std::filesystem::copy_file(TV_HYBRID_STUB, mods.path() + "/hybx64.so");
  InstanceRig h("basiccompilehybrid", 0, "<CONTENT></CONTENT>", 2, mods.path());
  std::ofstream(h.dir.path() + "/hyb.DLL") << "module image";
  h.load.docs[2] = CoreStrg((h.dir.path() + "/hyb.DLL").c_str());
  h.load.consts[8] = 1;
  h.load.consts[19] = -1;
  h.start();
  EXPECT_FALSE(h.ins->prepared());
  std::vector<double> l = testsig::noise(256, 1, 0.5), r = testsig::noise(256, 2, 0.5);
  const std::vector<double> l0 = l, r0 = r;
  h.feed(l, r, 16);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
}

// The compile hybrid's module image unpacked from a container read from a
// trusted (data) folder runs from memory and gives, sample for sample, the
// output of the module-folder copy; the same image as a loose file outside
// the trusted folders or as bytes handed over (a chunk) runs only from the
// module folder, so without one the instance passes the audio as it is.
TEST(UtilityInstance, HybridImageFromATrustedContainerSoundsAsTheModuleFolderCopy) {
  TempDir data, other, mods;
  std::ifstream f(TV_HYBRID_STUB, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::ofstream(data.path() + "/lib.bin", std::ios::binary) << plaincntr({{"HYB.DLL", image}});
  std::ofstream(other.path() + "/hyb.DLL", std::ios::binary) << image;
  std::filesystem::copy_file(TV_HYBRID_STUB, mods.path() + "/hybx64.so");
  const std::vector<double> l0 = testsig::noise(4096, 1, 0.5), r0 = testsig::noise(4096, 2, 0.5);
  enum class Way { ModuleFolder, TrustedContainer, LooseFile, Chunk };
  // play: the noise through an instance whose module image comes `way`.
  auto play = [&](Way way) {
    const bool folder = way == Way::ModuleFolder;
    InstanceRig h("basiccompilehybrid", 0, "<CONTENT></CONTENT>", 2, folder ? mods.path() : "");
    h.fsys->settr({data.path()});
    switch (way) {
      case Way::ModuleFolder: h.load.docs[2] = CoreStrg((other.path() + "/hyb.DLL").c_str()); break;
      case Way::TrustedContainer:
        EXPECT_TRUE(h.fsys->ldfil(CoreStrg((data.path() + "/lib.bin").c_str())));
        h.load.docs[2] = CoreStrg("hyb.DLL");
        break;
      case Way::LooseFile: h.load.docs[2] = CoreStrg((other.path() + "/hyb.DLL").c_str()); break;
      case Way::Chunk: {
        uint8_t e = 0;
        const int32_t id = h.fsys->regit(e, CoreStrg("CHUNK.DLL"), false, true, true, false);
        h.fsys->setim(id, reinterpret_cast<const uint8_t*>(image.data()), static_cast<int32_t>(image.size()));
        h.load.docs[2] = CoreStrg("CHUNK.DLL");
        break;
      }
    }
    h.load.consts[8] = 1;  // the hybrid's kernel: wave 1
    h.start();
    UtilityChans out{l0, r0};
    h.feed(out[0], out[1], 16);
    return out;
  };
  const UtilityChans ref = play(Way::ModuleFolder);
  ASSERT_NE(ref[0], l0) << "the module-folder copy runs";
  EXPECT_EQ(play(Way::TrustedContainer), ref);
  EXPECT_EQ(play(Way::LooseFile), (UtilityChans{l0, r0}));
  EXPECT_EQ(play(Way::Chunk), (UtilityChans{l0, r0}));
}

// The malformed constants the processors refuse at init.
TEST(ProcUtility, RefusedConstants) {
  ProcRig dither("simpledithering", 16, 1);
  dither.c(2) = 7;
  EXPECT_EQ(dither.def->init(&dither.s), -1) << "seven channels";
  dither.def->release(&dither.s, dither.def.get());
  EXPECT_EQ(dither.s.priv0, nullptr);
  ProcRig six("simpledithering", 16, 1);
  six.c(2) = 6;
  EXPECT_EQ(six.init(), 15);
}

// An impulse through an instance of each processor leaves exactly at the
// reported latency; the compile hybrid with its module at factors 1 and 2.
TEST(UtilityInstance, ImpulseLeavesAtTheReportedLatency) {
  TempDir mods;
  std::filesystem::copy_file(TV_HYBRID_STUB, mods.path() + "/hybx64.so");
  for (const char* name : {"basicpan", "basicitda", "basicdcoffset", "basiccontroller", "simpledithering",
                           "basiccompilehybrid"}) {
    latencySweep(name, [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h(name, sub, "<CONTENT></CONTENT>", f, mods.path());
      const std::string dll = h.dir.path() + "/hyb.DLL";
      std::ofstream(dll) << "module image";
      h.load.docs[2] = CoreStrg(dll.c_str());
      h.load.consts[0] = frames;
      if (std::string(name) == "basicdcoffset") h.load.consts[1] = -60.0;
      h.load.consts[8] = 1;    // the hybrid's kernel: wave 1
      h.load.consts[10] = 32;  // sub-block length and the stages' block length
      h.load.consts[12] = 2;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
    });
  }
}
