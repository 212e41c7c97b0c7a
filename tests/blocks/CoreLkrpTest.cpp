#include "engine/blocks/CoreLkrp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/blocks/CoreDenv.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {
double dB(double g) { return 20.0 * std::log10(g); }

// naiveRamp: the ramp written out directly: the output at t is the reduction
// of sample s = t - M, lowered by the straight line of every later sample u
// within the ramp length n: c(u) (n + 1 - (u - s)) / (n + 1). Before the
// first sample the entries are 0 dB.
std::vector<double> naiveRamp(const std::vector<double>& g, int m, int n) {
  const int len = static_cast<int>(g.size());
  std::vector<double> c(g.size()), out(g.size());
  for (int t = 0; t < len; ++t) c[static_cast<size_t>(t)] = dB(g[static_cast<size_t>(t)]);
  for (int t = 0; t < len; ++t) {
    const int s = t - m;
    double e = s >= 0 ? c[static_cast<size_t>(s)] : 0.0;
    for (int u = std::max(s + 1, 0); u <= std::min(s + n, t); ++u)
      e = std::min(e, c[static_cast<size_t>(u)] * (n + 1 - (u - s)) / (n + 1.0));
    out[static_cast<size_t>(t)] = std::pow(10.0, e / 20.0);
  }
  return out;
}
}  // namespace

// Random reductions through ramps of several lengths equal the direct form.
TEST(CoreLkrp, EqualsNaiveReference) {
  struct Row {
    int m, n;
  } rows[] = {{1, 1}, {5, 5}, {16, 16}, {16, 7}, {64, 64}, {8, 0}};
  for (const Row& r : rows) {
    auto g = testsig::noise(3000, static_cast<uint32_t>(r.m * 100 + r.n), 0.5);
    for (double& v : g) v = 0.505 + v;  // gains 0.005 .. 1
    const auto want = naiveRamp(g, r.m, r.n);
    CoreLkrp ramp(CoreHndl<CorePool>(new CorePool));
    ramp.setup(r.m);
    ramp.ramp(r.n);
    for (size_t t = 0; t < g.size(); ++t) {
      const double got = ramp.tick_(g[t]);
      ASSERT_NEAR(dB(got), dB(want[t]), 1e-9) << "M " << r.m << " N " << r.n << " at " << t;
    }
  }
}

// A ramp length of 0 only delays, by the maximum; lengths beyond the maximum
// are cut to it.
TEST(CoreLkrp, RampLengthZeroOnlyDelays) {
  CoreLkrp r(CoreHndl<CorePool>(new CorePool));
  r.setup(5);
  r.ramp(0);
  const auto g = testsig::noise(50, 3, 0.4);
  for (size_t t = 0; t < g.size(); ++t) {
    const double want = t >= 5 ? std::fabs(g[t - 5]) : 1.0;
    EXPECT_NEAR(r.tick_(std::fabs(g[t])), want, 1e-12) << t;
  }
  r.ramp(99);
  EXPECT_EQ(r.rampLength(), 5);
  r.ramp(-3);
  EXPECT_EQ(r.rampLength(), 0);
}

// A reduction of -20 dB after unity gain comes out M samples later, preceded
// by a straight line in dB over the M samples before it.
TEST(CoreLkrp, SpreadsReductionAsLine) {
  CoreLkrp r(CoreHndl<CorePool>(new CorePool));
  r.setup(4);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.tick_(1.0), 1.0, 1e-12);
  const double want[] = {-4, -8, -12, -16, -20, 0, 0};
  EXPECT_NEAR(dB(r.tick_(0.1)), want[0], 1e-9);
  for (int i = 1; i < 7; ++i) EXPECT_NEAR(dB(r.tick_(1.0)), want[i], 1e-9) << i;
}

// The line never raises an entry: a deeper earlier reduction stays.
TEST(CoreLkrp, NeverRaisesEntries) {
  CoreLkrp r(CoreHndl<CorePool>(new CorePool));
  r.setup(3);
  r.tick_(0.01);  // -40 dB
  double out[6];
  out[0] = dB(r.tick_(0.5));
  for (int i = 1; i < 6; ++i) EXPECT_NO_ALLOC(out[i] = dB(r.tick_(1.0)));
  // -40 comes out after 3 ticks; the -6 line before the 0.5 does not lift it
  EXPECT_NEAR(out[2], -40.0, 1e-9);
  EXPECT_NEAR(out[3], dB(0.5), 1e-9);
  EXPECT_NEAR(out[4], 0.0, 1e-9);
}

// Ramp of 0 samples passes the gain through; silence reads as -1000 dB.
TEST(CoreLkrp, ZeroLengthAndSilence) {
  CoreLkrp r(CoreHndl<CorePool>(new CorePool));
  r.setup(0);
  EXPECT_NEAR(r.tick_(0.3), 0.3, 1e-12);
  EXPECT_LT(r.tick_(0.0), 1.1e-50);  // -1000 dB
}

// The two-state detector rises with the attack coefficient and falls with
// the release coefficient; power mode reads the square root.
TEST(CoreDenv, TwoStates) {
  CoreDenv d;
  d.attack = 0.5;
  d.release = 0.9;
  d.peak = 1;
  EXPECT_DOUBLE_EQ(d.tick_(-1.0), 0.5);
  EXPECT_DOUBLE_EQ(d.tick_(0.0), 0.45);
  CoreDenv p;
  p.attack = 0.0;
  p.release = 0.5;
  EXPECT_DOUBLE_EQ(p.tick_(0.5), 0.5);   // envelope 0.25
  EXPECT_DOUBLE_EQ(p.tick_(0.0), std::sqrt(0.125));
}
