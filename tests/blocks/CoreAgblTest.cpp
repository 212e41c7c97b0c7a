#include "engine/blocks/CoreAgbl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kSecond = 48000;

// An autogain block on one main and one reference channel.
struct Rig {
  CoreAgbl b;
  // range dB, peak detection, operating mode; lists with one entry each.
  explicit Rig(double range = 24.0, bool peak = false, int32_t mode = 0, const char* attack = "50",
               const char* gainout = "-12") {
    b.init_(kRate, 1, CoreStrg(attack), CoreStrg("50"), CoreStrg("20"), CoreStrg(gainout), range, peak, mode);
    b.updte(0.5, 0.5, 0.5, 0.5, 0.0);
  }
  // Reference loop: main in place against the reference, in blocks of 64.
  void reference(std::vector<double>& main, const std::vector<double>& ref) {
    for (size_t at = 0; at < main.size(); at += 64) {
      const int32_t k = static_cast<int32_t>(std::min<size_t>(64, main.size() - at));
      double* ch[2] = {main.data() + at, const_cast<double*>(ref.data()) + at};
      b.procr(ch, k, 1);
    }
  }
  void target(std::vector<double>& main) {
    double* ch[1] = {main.data()};
    b.proct(ch, static_cast<int32_t>(main.size()));
  }
};

// The level the detector mode measures over the last half second: mean
// magnitude for peak detection, root mean square for RMS detection.
double tailLevel(const std::vector<double>& v, bool peak) {
  double s = 0.0;
  const size_t from = v.size() - kSecond / 2;
  for (size_t i = from; i < v.size(); ++i) s += peak ? std::fabs(v[i]) : v[i] * v[i];
  s /= static_cast<double>(v.size() - from);
  return peak ? s : std::sqrt(s);
}

}  // namespace

// A steady main signal is brought to the reference level (reference loop) or
// to the output level (target loop), in both detector modes; an update then
// starts the smoothed gain again from unity.
TEST(CoreAgbl, ReachesTheReferenceOrOutputLevel) {
  struct Case {
    const char* label;
    bool peak, target;
  };
  const Case cases[] = {
      {"reference RMS", false, false},
      {"reference peak", true, false},
      {"target RMS", false, true},
      {"target peak", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig r(24.0, c.peak);
    auto main = testsig::sine(2 * kSecond, 1000.0, kRate, 0.1);
    const auto ref = testsig::sine(2 * kSecond, 1000.0, kRate, 0.4, 1.0);
    double want = 0.0;
    if (c.target) {
      r.target(main);
      want = std::pow(10.0, -12.0 / 20.0);
    } else {
      r.reference(main, ref);
      want = tailLevel(ref, c.peak);
      EXPECT_NEAR(r.b.gain(), 4.0, 0.04);
      EXPECT_EQ(r.b.gain(), r.b.smoothed());
    }
    EXPECT_NEAR(tailLevel(main, c.peak) / want, 1.0, 0.01);
    r.b.updte(0.5, 0.5, 0.5, 0.5, 0.0);
    EXPECT_EQ(r.b.smoothed(), 1.0);
  }
}

// Silence on the measured channels drives the gain to the upper limit,
// silence on the reference to the lower one.
TEST(CoreAgbl, SilenceDrivesTheGainToItsLimit) {
  struct Case {
    const char* label;
    double mainAmp, refAmp;
    bool target;
    double want;
  };
  const double up = std::pow(10.0, 18.0 / 20.0), down = 1.0 / up;
  const Case cases[] = {
      {"reference loop, silent main", 0.0, 0.3, false, up},
      {"reference loop, silent reference", 0.3, 0.0, false, down},
      {"target loop, silent main", 0.0, 0.0, true, up},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig r(18.0);
    EXPECT_NEAR(r.b.upper(), up, 1e-12);
    EXPECT_NEAR(r.b.lower(), down, 1e-12);
    auto main = testsig::noise(kSecond, 1, c.mainAmp);
    const auto ref = testsig::noise(kSecond, 2, c.refAmp);
    if (c.target)
      r.target(main);
    else
      r.reference(main, ref);
    EXPECT_NEAR(r.b.smoothed() / c.want, 1.0, 1e-9);
    for (double x : main) ASSERT_TRUE(std::isfinite(x));
  }
}

// A range of 0 dB holds the gain at 1 in both loops, whatever the levels.
TEST(CoreAgbl, ZeroRangePinsUnityGain) {
  for (bool target : {false, true}) {
    SCOPED_TRACE(target ? "target" : "reference");
    Rig r(0.0);
    const auto in = testsig::noise(kSecond / 4, 3, 0.01);
    auto main = in;
    if (target)
      r.target(main);
    else
      r.reference(main, testsig::noise(kSecond / 4, 4, 0.9));
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(main[i], in[i], 1e-15 * std::fabs(in[i])) << i;
    EXPECT_NEAR(r.b.smoothed(), 1.0, 1e-15);
  }
}

// Operating mode 2 multiplies by parameter 5 * 1e10 and ignores the
// reference; other modes than 0, 1 and 2 leave the reference loop idle.
TEST(CoreAgbl, FixedGainModeAndIdleModes) {
  struct Case {
    const char* label;
    int32_t mode;
    double p5, gain;
  };
  const Case cases[] = {
      {"mode 2, 3e-10", 2, 3e-10, 3.0},
      {"mode 2, 0 mutes", 2, 0.0, 0.0},
      {"mode 2, beyond the range", 2, 1e-8, 100.0},
      {"mode 3 idle", 3, 3e-10, 1.0},
      {"mode -1 idle", -1, 3e-10, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig r(6.0, false, c.mode);
    r.b.updte(0.5, 0.5, 0.5, 0.5, c.p5);
    const auto in = testsig::noise(4096, 5, 0.5);
    auto main = in;
    r.reference(main, testsig::noise(4096, 6, 0.01));
    const double gain = c.mode == 2 ? c.p5 * 1e10 : 1.0;
    EXPECT_NEAR(gain, c.gain, 1e-12);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(main[i], in[i] * gain) << i;
  }
}

// The lists are read at the parameter positions with linear interpolation;
// "0" leaves a list empty and "NULL" holds one 0, both reading 0.
TEST(CoreAgbl, ListsReadAtParameterPositions) {
  struct Case {
    const char* label;
    const char* text;
    double p, want;
  };
  const Case cases[] = {
      {"between entries", "10;20;30", 0.25, 15.0}, {"below 0", "10;20;30", -1.0, 10.0},
      {"at 1", "10;20;30", 1.0, 30.0},             {"beyond 1", "10;20;30", 7.0, 30.0},
      {"NaN position", "10;20;30", std::nan(""), 10.0}, {"one entry", "-6", 0.7, -6.0},
      {"missing value", "0", 0.5, 0.0},           {"absent key", "NULL", 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreAgbl b;
    const CoreStrg t(c.text);
    b.init_(kRate, 1, t, t, t, t, 12.0, true, 0);
    b.updte(c.p, c.p, c.p, c.p, 0.0);
    for (auto which : {CoreAgbl::kAttack, CoreAgbl::kRelease, CoreAgbl::kSmooth, CoreAgbl::kGainOut})
      EXPECT_EQ(b.value(which), c.want) << which;
  }
}

// Faulty input neither stops the detectors nor makes the gain diverge: a
// NaN or infinite sample passes through and the loop goes on levelling; a
// negative time counts as 0.
TEST(CoreAgbl, FaultyInputAndTimesKeepTheLoopWorking) {
  struct Case {
    const char* label;
    const char* attack;
    double fault;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"NaN sample", "50", std::nan("")},
      {"infinite sample", "50", inf},
      {"negative attack", "-5", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig r(24.0, false, 0, c.attack);
    auto main = testsig::sine(2 * kSecond, 1000.0, kRate, 0.1);
    main[100] = c.fault;
    r.reference(main, testsig::sine(2 * kSecond, 1000.0, kRate, 0.4));
    EXPECT_NEAR(r.b.gain(), 4.0, 0.04);
    for (size_t i = 101; i < main.size(); ++i) ASSERT_TRUE(std::isfinite(main[i])) << i;
  }
}

TEST(CoreAgbl, UpdateAndLoopsAllocateNothing) {
  Rig r;
  auto main = testsig::noise(256, 7, 0.2);
  const auto ref = testsig::noise(256, 8, 0.2);
  EXPECT_NO_ALLOC(r.b.updte(0.1, 0.2, 0.3, 0.4, 0.5));
  EXPECT_NO_ALLOC(r.reference(main, ref));
  EXPECT_NO_ALLOC(r.target(main));
}
