// Level detector: level modes, coefficients, soft knee, non-finite input,
// hold with and without cool-down, delay mix.
#include "engine/blocks/CoreDenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

std::vector<double> run(CoreDenv& d, const std::vector<double>& in) {
  std::vector<double> out(in.size());
  EXPECT_NO_ALLOC(for (size_t i = 0; i < in.size(); ++i) out[i] = d.tick_(in[i]));
  return out;
}

// A detector made by setup at 1 kHz (1 ms = 1 sample).
void make(CoreDenv& d, CoreDenv::Setup s) {
  s.rate = 1000;
  d.setup(CoreHndl<CorePool>(new CorePool), s);
}

}  // namespace

TEST(CoreDenv, DetectorTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* label;
    CoreDenv::Setup s;
    double knee;
    std::vector<double> in, want;
  };
  CoreDenv::Setup peak, rms, p3, p3slow, half;
  rms.peak = false;
  p3.exponent = true;
  p3.p = 3.0;
  p3slow = p3;
  p3slow.attack = 1.0 / std::log(2.0);  // coefficient 0.5
  half.attack = 1.0 / std::log(2.0);
  half.release = 1.0 / std::log(4.0);  // coefficient 0.25
  CoreDenv::Setup p2 = p3;
  p2.p = 2.0;
  CoreDenv::Setup negative;
  negative.attack = -5.0;  // counts as 0: follows at once
  negative.release = -5.0;
  const Row rows[] = {
      {"peak, coefficients 0, gives |x|", peak, 0.0, {-0.3, 0.7, 0.1}, {0.3, 0.7, 0.1}},
      {"RMS, coefficients 0, gives |x|", rms, 0.0, {-0.3, 0.7, 0.1}, {0.3, 0.7, 0.1}},
      {"exponent 3, coefficients 0, gives |x|", p3, 0.0, {-0.5, 0.25}, {0.5, 0.25}},
      {"exponent 2 is RMS", p2, 0.0, {-0.5}, {0.5}},
      {"exponent 3 follows |x|^3", p3slow, 0.0, {0.5}, {std::cbrt(0.0625)}},
      {"attack and release", half, 0.0, {1.0, 1.0, 0.0}, {0.5, 0.75, 0.1875}},
      {"negative times follow at once", negative, 0.0, {0.5, 0.2}, {0.5, 0.2}},
      {"non-finite input counts as 0", peak, 0.0, {0.5, nan, inf, 0.25}, {0.5, 0.0, 0.0, 0.25}},
      // Soft knee 0.1, coefficients 0: the soft magnitude of 1, then the
      // soft minimum of the input and the soft maximum.
      {"soft knee", peak, 0.1, {1.0}, {0.8919262473345685}},
  };
  for (const Row& r : rows) {
    CoreDenv d;
    make(d, r.s);
    d.knee = r.knee;
    d.soft = r.knee != 0.0 ? 1 : 0;
    std::vector<double> got;
    got = run(d, r.in);
    ASSERT_EQ(got.size(), r.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.want[i], 1e-12) << r.label << " at " << i;
  }
}

// Without a hold length every change of direction holds the envelope: the
// rise for the hold-attack count, the turn for the hold-release count.
TEST(CoreDenv, HoldOnEveryTurnWithoutHoldLength) {
  CoreDenv::Setup s;
  s.hold = true;
  s.holdAttack = 3.0;
  s.holdRelease = 2.0;
  CoreDenv d;
  make(d, s);
  const auto got = run(d, {0, 1, 1, 1, 1, 1, 0, 0, 0});
  // The rise at 1 keeps the envelope for two samples, the third takes the
  // held level. The level's stop at 4 is a turn too: one kept sample. The
  // fall at 6 follows no rise, so it is no turn.
  const std::vector<double> want = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(got, want);
}

// With a hold length a hold starts on a falling turn (or on reaching the
// hold threshold) and cannot start again until the cool-down has run out.
TEST(CoreDenv, HoldLengthIsACoolDown) {
  auto drop = [](int32_t length) {
    CoreDenv::Setup s;
    s.hold = true;
    s.holdAttack = 0.0;
    s.holdRelease = 3.0;
    s.holdLength = length;
    s.holdThreshold = 10.0;  // never reached: only falling turns trigger
    CoreDenv d;
  make(d, s);
    return run(d, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0});
  };
  // Each fall holds the level for two samples before the envelope follows.
  EXPECT_EQ(drop(1), (std::vector<double>{1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
  // A long cool-down after the first hold lets the second fall through.
  EXPECT_EQ(drop(20), (std::vector<double>{1, 1, 1, 0, 0, 1, 0, 0, 0, 0}));
}

// Delay mix: the level is min((1 - t) v + t v delayed by the hold-attack
// time, v): a rise comes in halfway first, a fall at once.
TEST(CoreDenv, DelayMix) {
  CoreDenv::Setup s;
  s.hold = true;
  s.holdAttack = 2.0;
  s.delayMix = true;
  s.t = 0.5;
  CoreDenv d;
  make(d, s);
  EXPECT_EQ(d.hatk, 0);
  const auto got = run(d, {1, 1, 1, 1, 0, 0});
  EXPECT_EQ(got, (std::vector<double>{0.5, 0.5, 1, 1, 0, 0}));
}
