/*
 * Exercises the limiter definitions by calling their callbacks directly on a hand-built state
 * block, without a module instance around them. Constants and the kernel wave go in first. Init
 * then turns them into a latency and a block length, update follows, and audio runs in blocks of
 * that length with the meter read afterwards. Constants changed between construction and init
 * still count, and most tests rely on that to vary one setting.
 */
#include "engine/processors/ProcMagnuslim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

// A module's state block as the instance hands it to the callbacks.
struct MagnuslimModule {
  CoreMstb s;
  // These three pointers reach into the arrays of s, so s has to stay declared before them:
  // members are initialised in declaration order.
  double* consts = s.consts.at(0);
  double* params = s.params.at(0);
  double* outs = s.outs.at(0);
  CoreHndl<CoreMdef> def;
  // Doubles as the state flag: below 0 means init has not run or has failed, and the destructor
  // then skips release.
  int32_t latency = -1;

  // ceiling dB and release ms as constant ranges, input gain 0 dB, linked.
  MagnuslimModule(const char* name, int32_t frames, int32_t factor, double ceilingDb = 0.0) : def(ProcMagnuslim::def(name)) {
    // A marker value that shows whether meter wrote to the outputs.
    for (int i = 0; i < 4; ++i) outs[i] = 10000000.0;
    consts[0] = frames;
    consts[1] = factor;
    consts[3] = consts[4] = ceilingDb;
    consts[5] = consts[6] = 20.0;
    params[1] = 1.0;
    s.rate = 48000;
    s.pool = CoreHndl<CorePool>(new CorePool());
    setWave(testsig::ovsKernel(std::max(factor, 1)));
  }
  ~MagnuslimModule() {
    if (latency >= 0) def->release(&s, def.get());
  }
  // The first wave: the oversampling kernel.
  void setWave(const std::vector<double>& w) {
    CoreVect<double>& v = *s.waves.at(0);
    v.resize(static_cast<uint32_t>(w.size()));
    for (size_t i = 0; i < w.size(); ++i) *v.at(static_cast<uint32_t>(i)) = w[i];
    s.rview();
  }
  int32_t init() {
    latency = def->init(&s);
    // The first update has to come before any processing; a failed init gets none.
    if (latency >= 0) def->update(&s, def.get(), 0.5, 1);
    return latency;
  }
  // Processes both channels in calls of `frames`, as the instance does.
  void run(std::vector<double>& l, std::vector<double>& r) {
    // The block length is the one init stored in the state block, so init must come first. The
    // loop takes whole blocks only: samples beyond the last full block stay unprocessed, so buffer
    // lengths here are multiples of the frames.
    const size_t step = static_cast<size_t>(s.frames);
    for (size_t at = 0; at + step <= l.size(); at += step) {
      double* ch[6] = {l.data() + at, r.data() + at, nullptr, nullptr, nullptr, nullptr};
      def->process(&s, ch, s.frames, def.get());
    }
  }
};

// An impulse leaves each processor at its reported latency, less the
// gathering delay of frames - 1 that the instance adds in front of it.
TEST(ProcMagnuslim, ImpulseLeavesAtTheReportedLatency) {
  struct Case {
    const char* label;
    const char* name;
    // own is the expected latency without the gathering delay; -1 leaves the number open, and only
    // the impulse position is then checked against the reported latency.
    int32_t factor, frames, stageBlock, own;
  };
  const Case cases[] = {
      {"lim F1 n1", "magnuslim", 1, 1, 0, 0},          {"lim F2 n1", "magnuslim", 2, 1, 0, 6},
      {"lim F4 n64", "magnuslim", 4, 64, 0, 6},        {"lim F1 n64", "magnuslim", 1, 64, 0, 0},
      {"fir F1 n64", "magnuslimfir", 1, 64, 0, 0},     {"fir F2 n1", "magnuslimfir", 2, 1, 0, -1},
      {"fir F4 n64", "magnuslimfir", 4, 64, 0, -1},    {"firz F2 n64", "magnuslimfirz", 2, 64, 0, -1},
      {"firz F4 n1", "magnuslimfirz", 4, 1, 0, -1},    {"firz F4 n64 staged", "magnuslimfirz", 4, 64, 32, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MagnuslimModule m(c.name, c.frames, c.factor);
    m.consts[10] = c.stageBlock;
    m.consts[12] = 2;
    ASSERT_GE(m.init(), 0);
    EXPECT_EQ(m.s.frames, c.frames);
    // For "lim F4 n64" the reported latency is 69, and 69 - 63 leaves 6. Blocks go straight to
    // process here, so nothing gathers samples and the left impulse peaks at 106.
    const int32_t own = m.latency - (c.frames - 1);
    if (c.own >= 0) {
      EXPECT_EQ(own, c.own);
    }
    std::vector<double> l(2048, 0.0), r(2048, 0.0);
    // Different positions and signs per channel would expose swapped channels. At 0.5 both stay
    // below the 0 dB ceiling, so no gain reduction lowers the peak.
    l[100] = 0.5;
    r[300] = -0.5;
    m.run(l, r);
    EXPECT_EQ(testsig::loudest(l), 100u + static_cast<size_t>(own));
    EXPECT_EQ(testsig::loudest(r), 300u + static_cast<size_t>(own));
    EXPECT_NEAR(l[100 + static_cast<size_t>(own)], 0.5, 0.05);
  }
}

TEST(ProcMagnuslim, NoOutputAboveTheCeiling) {
  for (int32_t f : {1, 4}) {
    SCOPED_TRACE(f);
    MagnuslimModule m("magnuslim", 32, f, -3.0);
    ASSERT_GE(m.init(), 0);
    auto l = testsig::noise(4096, 5, 2.0), r = testsig::noise(4096, 6, 2.0);
    m.run(l, r);
    double most = 0.0;
    for (size_t i = 0; i < l.size(); ++i) most = std::max({most, std::fabs(l[i]), std::fabs(r[i])});
    // -3 dB is a factor of about 0.708; the tiny relative margin covers rounding only, not
    // overshoot.
    EXPECT_LE(most, std::pow(10.0, -3.0 / 20.0) * (1.0 + 1e-12));
  }
}

TEST(ProcMagnuslim, OutputsPublishTheEngineGain) {
  for (const char* name : {"magnuslim", "magnuslimfir", "magnuslimfirz"}) {
    SCOPED_TRACE(name);
    MagnuslimModule m(name, 16, 1);
    ASSERT_GE(m.init(), 0);
    std::vector<double> ql(256, 0.0), qr(256, 0.0);
    m.run(ql, qr);
    ASSERT_TRUE(m.def->meter(&m.s, m.def.get()));
    EXPECT_EQ(m.outs[0], 1.0);
    // A steady 2.0 against a ceiling of 1.0 needs a gain of 0.5, while the silence before it must
    // read exactly 1.
    std::vector<double> l(4096, 2.0), r(4096, 2.0);
    m.run(l, r);
    ASSERT_TRUE(m.def->meter(&m.s, m.def.get()));
    EXPECT_NEAR(m.outs[0], 0.5, 1e-6);
  }
  MagnuslimModule off("magnuslim", 16, 1);
  // With this constant set, meter returns false and the marker from the constructor must survive.
  off.consts[8] = 1.0;
  ASSERT_GE(off.init(), 0);
  EXPECT_FALSE(off.def->meter(&off.s, off.def.get()));
  EXPECT_EQ(off.outs[0], 10000000.0);
}

TEST(ProcMagnuslim, GainReadingToPublishedValue) {
  struct Case {
    const char* label;
    double db, out;
  };
  // The mapping is 10^(dB / 20): -20 gives 0.1 and -6.0206 gives 0.5. Both zeros and the smallest
  // negative value must come out as unity.
  const Case cases[] = {{"zero", 0.0, 1.0},
                        {"negative zero", -0.0, 1.0},
                        {"denormal", -std::numeric_limits<double>::denorm_min(), 1.0},
                        {"half", -6.0206, 0.5},
                        {"tenth", -20.0, 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(ProcMagnuslim::gainOut(c.db), c.out, 1e-5);
  }
}

TEST(ProcMagnuslim, ClampLimitsTheOutputToUnitRange) {
  for (const char* name : {"magnuslim", "magnuslimfir"}) {
    SCOPED_TRACE(name);
    // 12 dB is a factor of about 3.98, above the largest sample of 3.0, so any change comes from
    // the clamp alone. Factor 1 and a single block of 4 add no delay, which allows comparing index
    // by index.
    MagnuslimModule m(name, 4, 1, 12.0);  // ceiling well above the test samples
    m.consts[9] = 1.0;
    ASSERT_GE(m.init(), 0);
    std::vector<double> l = {1.7, 0.25, std::nan(""), -0.5}, r = {-3.0, -1.0, 0.75, 1.0};
    m.run(l, r);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_EQ(l[1], 0.25);
    // NaN has to pass through the clamp rather than turn into a limit value.
    EXPECT_TRUE(std::isnan(l[2]));
    EXPECT_EQ(r[0], -1.0);
    EXPECT_EQ(r[2], 0.75);
  }
}

TEST(ProcMagnuslim, InitResultsForUnusualConstants) {
  struct Case {
    const char* label;
    const char* name;
    double frames, factor;
    int waveLength;  // -1: the default kernel
    int32_t latency;  // -1: init fails
  };
  const Case cases[] = {
      {"frames 0 counts as 1", "magnuslim", 0, 1, -1, 0},
      {"factor 0 counts as 1", "magnuslim", 8, 0, -1, 7},
      {"NaN frames counts as 1", "magnuslim", std::nan(""), 2, -1, 6},
      {"factor beyond the engine", "magnuslim", 8, 99, -1, -1},
      {"fir factor 1 needs no kernel", "magnuslimfir", 1, 1, 0, 0},
      {"fir kernel shorter than factor", "magnuslimfir", 1, 4, 3, -1},
      {"firz without kernel at factor 2", "magnuslimfirz", 1, 2, 0, -1},
      {"fir factor below 1 counts as 1", "magnuslimfir", 1, -3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MagnuslimModule m(c.name, 1, 1);
    // Set after construction because the constructor takes integers and could not carry NaN. Where
    // init succeeds, the latency is frames - 1 plus the processor's own delay: 8 frames at factor
    // 0 give 7 + 0, NaN frames at factor 2 give 0 + 6.
    m.consts[0] = c.frames;
    m.consts[1] = c.factor;
    // A length of 0 empties the wave; -1 keeps the constructor's kernel, which was made for factor
    // 1.
    if (c.waveLength >= 0) m.setWave(std::vector<double>(static_cast<size_t>(c.waveLength), 0.1));
    EXPECT_EQ(m.init(), c.latency);
    if (c.latency < 0) {
      // Release is not called after a failed init, so init itself must leave no state behind.
      EXPECT_EQ(m.s.priv0, nullptr);
      EXPECT_EQ(m.s.priv1, nullptr);
    }
  }
}

TEST(ProcMagnuslim, DefinitionsShareTheOversampledCallbacks) {
  const auto lim = ProcMagnuslim::def("magnuslim");
  const auto fir = ProcMagnuslim::def("magnuslimfir");
  const auto firz = ProcMagnuslim::def("magnuslimfirz");
  ASSERT_NE(lim.get(), nullptr);
  ASSERT_NE(fir.get(), nullptr);
  ASSERT_NE(firz.get(), nullptr);
  EXPECT_TRUE(fir->name == CoreStrg("magnuslimfir"));
  EXPECT_EQ(fir->release, firz->release);
  EXPECT_EQ(fir->update, firz->update);
  EXPECT_EQ(fir->meter, firz->meter);
  EXPECT_EQ(fir->process, firz->process);
  // The two oversampled variants differ in init alone; the later callbacks work on whatever state
  // it built.
  EXPECT_NE(fir->init, firz->init);
  EXPECT_NE(lim->process, fir->process);
  // A name outside this family and a null name both yield an empty handle.
  EXPECT_EQ(ProcMagnuslim::def("basicclipper").get(), nullptr);
  EXPECT_EQ(ProcMagnuslim::def(nullptr).get(), nullptr);
}

TEST(ProcMagnuslim, ControlAndProcessingAllocateNothing) {
  for (const char* name : {"magnuslim", "magnuslimfirz"}) {
    SCOPED_TRACE(name);
    MagnuslimModule m(name, 64, 4);
    ASSERT_GE(m.init(), 0);
    auto l = testsig::noise(64, 8, 2.0), r = l;
    double* ch[6] = {l.data(), r.data(), nullptr, nullptr, nullptr, nullptr};
    // One call outside the guard first, so that the guarded calls measure the running state rather
    // than the very first block.
    m.def->process(&m.s, ch, 64, m.def.get());
    EXPECT_NO_ALLOC(m.def->process(&m.s, ch, 64, m.def.get()));
    EXPECT_NO_ALLOC(m.def->update(&m.s, m.def.get(), 0.5, 1));
    EXPECT_NO_ALLOC(m.def->meter(&m.s, m.def.get()));
  }
}

}  // namespace
