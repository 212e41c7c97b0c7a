/*
 * Drives the "basicblender" processor at two levels: through its definition's callbacks on a bare
 * state block, and as a module loaded into an instance. In the bare tests the constants and
 * operation names are set first, then init builds the stages the mode needs, update passes on the
 * parameters, process rewrites the channel buffers in place, and release ends the cycle. All
 * callbacks share one CoreMstb, whose priv0 and priv1 show which stages exist. The instance test
 * instead feeds an impulse and checks where and how loud it comes out.
 */
#include "engine/processors/ProcBlender.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/modulation/CoreBlnd.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

// A "basicblender" state block with its callbacks, as an instance drives it.
struct Blender {
  CoreMstb s;
  CoreHndl<CoreMdef> def = ProcBlender::def("basicblender");
  // Set by init() and cleared by a test that releases by hand, so the destructor neither releases
  // a block that was never initialised nor releases one twice.
  bool inited = false;

  // Constant 0 is the block length, which init copies to s.frames, and constant 1 the mode. Text 0
  // names the main pair's operation, text 1 the side-chain pair's. init() must follow before
  // params() or run().
  Blender(double mode, const char* mainOp, const char* sideOp) {
    s.msrc = CoreHndl<CoreMsrc>(new CoreMsrc());
    s.pool = CoreHndl<CorePool>(new CorePool());
    *s.consts.at(0) = 16;
    *s.consts.at(1) = mode;
    *s.texts.at(0) = CoreStrg(mainOp);
    *s.texts.at(1) = CoreStrg(sideOp);
  }
  ~Blender() {
    if (inited) def->release(&s, def.get());
  }
  int32_t init() {
    // Set before the call, so the destructor also releases after an init that reports failure.
    inited = true;
    return def->init(&s);
  }
  void params(double p0, double p1, double p2, double p3) {
    const double p[4] = {p0, p1, p2, p3};
    for (uint32_t i = 0; i < 4; ++i) *s.params.at(i) = p[i];
    // One update after all four values are stored, so the stages never see a half-written set.
    def->update(&s, def.get(), 0.5, 1);
  }
};

using ProcBlenderChans = std::vector<std::vector<double>>;

// Takes the channels by value: process overwrites the copy, which is returned, and the caller's
// input stays intact. It needs four channels of equal length, since the first one's size is the
// sample count for all.
ProcBlenderChans run(Blender& b, ProcBlenderChans ch) {
  double* w[6] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), nullptr, nullptr};
  b.def->process(&b.s, w, static_cast<int32_t>(ch[0].size()), b.def.get());
  return ch;
}

// These values and their sums are exact in binary, so the results can be compared with EXPECT_EQ.
const ProcBlenderChans kIn = {{1.0, 2.0}, {0.5, -1.0}, {0.25, 4.0}, {-2.0, 8.0}};

// Modes 0 to 3 on four channels: the main pair through the first stage,
// the side-chain pair through the second one and summed in, or only the sum,
// or nothing.
TEST(ProcBlender, Modes) {
  struct Row {
    const char* label;
    double mode;
    const char *mainOp, *sideOp;
    ProcBlenderChans want;
    bool stage0, stage1;
  };
  // Mode 1 worked through: swap turns the main pair into {0.5, -1} and {1, 2}, "mute left" zeroes
  // channel 2, and adding channels 2/3 gives {0.5, -1} and {-1, 10}.
  const Row rows[] = {
      {"0: main stage", 0, "swap", "mono", {{0.5, -1.0}, {1.0, 2.0}, {0.25, 4.0}, {-2.0, 8.0}}, true, false},
      {"1: both and sum", 1, "swap", "mute left", {{0.5, -1.0}, {-1.0, 10.0}, {0.0, 0.0}, {-2.0, 8.0}}, true, true},
      {"2: sum only", 2, "swap", "swap", {{1.25, 6.0}, {-1.5, 7.0}, {0.25, 4.0}, {-2.0, 8.0}}, false, false},
      {"3: nothing", 3, "swap", "swap", kIn, false, false},
      {"negative: nothing", -1, "swap", "swap", kIn, false, false},
      {"huge: nothing", 1e12, "swap", "swap", kIn, false, false},
      {"fraction truncates", 0.9, "swap", "swap", {{0.5, -1.0}, {1.0, 2.0}, {0.25, 4.0}, {-2.0, 8.0}}, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Blender b(r.mode, r.mainOp, r.sideOp);
    EXPECT_EQ(b.init(), 0);
    EXPECT_EQ(b.s.frames, 16);
    EXPECT_TRUE(b.s.ops2.valid());
    EXPECT_EQ(b.s.priv0 != nullptr, r.stage0);
    EXPECT_EQ(b.s.priv1 != nullptr, r.stage1);
    b.params(0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(run(b, kIn), r.want);
  }
}

// Parameters 1/2 drive the main stage's a/b, 3/4 the side-chain stage's.
TEST(ProcBlender, ParametersDriveTheStages) {
  Blender b(1, "stereo gain", "stereo gain pad");
  ASSERT_EQ(b.init(), 0);
  b.params(0.25, 0.5, 0.25, 1.0);
  const ProcBlenderChans got = run(b, {{1.0}, {1.0}, {1.0}, {1.0}});
  EXPECT_DOUBLE_EQ(got[2][0], 0.5);
  EXPECT_DOUBLE_EQ(got[3][0], 2.0);
  // Mode 1 adds the processed side-chain pair, so each main output is its own gain plus the padded
  // value checked above.
  EXPECT_DOUBLE_EQ(got[0][0], 0.25 + 0.5);
  EXPECT_DOUBLE_EQ(got[1][0], 0.5 + 2.0);
  // Unknown operation names select "dynamiceq".
  Blender u(0, "no such op", "");
  ASSERT_EQ(u.init(), 0);
  EXPECT_EQ(std::string(static_cast<CoreBlnd*>(u.s.priv0)->opname.text()), "dynamiceq");
}

TEST(ProcBlender, ReleaseClearsTheStagesAndProcessAllocatesNothing) {
  for (double mode : {0.0, 1.0, 2.0, 3.0}) {
    SCOPED_TRACE(mode);
    Blender b(mode, "ms dyns", "spread");
    ASSERT_EQ(b.init(), 0);
    b.params(0.3, 0.7, 0.2, 0.9);
    // The buffers are allocated before the guarded call, so only process itself is measured.
    std::vector<double> c0(64, 0.5), c1(64, 0.25), c2(64, 0.1), c3(64, 0.2);
    double* w[6] = {c0.data(), c1.data(), c2.data(), c3.data(), nullptr, nullptr};
    EXPECT_NO_ALLOC(b.def->process(&b.s, w, 64, b.def.get()));
    b.def->release(&b.s, b.def.get());
    b.inited = false;
    EXPECT_EQ(b.s.priv0, nullptr);
    EXPECT_EQ(b.s.priv1, nullptr);
  }
}

// Through a module instance without a side chain, channels 2/3 carry the
// dry input aligned with the main pair, so the sum modes double an impulse
// and it leaves at the reported latency plus the instance's gather delay.
TEST(ProcBlender, ImpulseThroughAnInstanceLeavesAtTheReportedLatency) {
  struct Row {
    const char* label;
    double mode;
    int32_t frames;
    double left, right;  // the impulse's level on each side at its exit
  };
  const Row rows[] = {{"mode 1 frames 1", 1, 1, 0.0, 1.0},   {"mode 1 frames 64", 1, 64, 0.0, 1.0},
                      {"mode 2 frames 1", 2, 1, 1.0, 0.0},   {"mode 2 frames 64", 2, 64, 1.0, 0.0},
                      {"mode 0 frames 64", 0, 64, 0.0, 0.5}, {"mode 3 frames 64", 3, 64, 0.5, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreHndl<CorePool> pool(new CorePool());
    CoreHndl<CoreFsys> fsys(new CoreFsys(pool));
    // evfs and scopes are handed over by address, so they are declared before the instance and
    // outlive it.
    EvfArray evfs;
    CoreVect<void*> scopes(12);
    CoreHndl<CoreMins> ins(new CoreMins(CoreStrg("EXTERNAL1"), CoreHndl<CoreMreg>(new CoreMreg()),
                                        CoreHndl<CoreMsrc>(new CoreMsrc()), pool, CoreHndl<CoreModh>(), &evfs, 0, 0,
                                        1000, 0, 0, CoreStrg(""), &scopes));
    ModLoad load;
    load.fun = CoreStrg("basicblender");
    load.consts[0] = r.frames;
    load.consts[1] = r.mode;
    load.ctexts[0] = CoreStrg("swap");
    load.ctexts[1] = CoreStrg("swap");
    // Order matters: load the program, prepare it, then run one control update before any audio.
    ins->ldprg(fsys, load);
    const int32_t latency = ins->prepr(48000, 64, fsys, 0);
    ASSERT_EQ(latency, 0);
    ins->ctlup(0.0, 0, 0, 0);
    auto l = testsig::impulse<double>(400, 10, 0.5);
    std::vector<double> rr(400, 0.0);
    for (size_t at = 0; at < l.size(); ++at) ins->procs(l.data() + at, rr.data() + at, 1, nullptr, nullptr, 0, 0);
    // Gathering delays by frames - 1: with 64 frames the impulse from sample 10 leaves at 73, with
    // 1 frame at 10.
    const size_t exit = 10 + static_cast<size_t>(latency + r.frames - 1);
    for (size_t i = 0; i < l.size(); ++i) {
      // Exact zeros elsewhere also rule out a second, misaligned copy of the impulse.
      ASSERT_EQ(l[i], i == exit ? r.left : 0.0) << i;
      ASSERT_EQ(rr[i], i == exit ? r.right : 0.0) << i;
    }
  }
}

}  // namespace
