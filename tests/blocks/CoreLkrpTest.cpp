#include "engine/blocks/CoreLkrp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/blocks/CoreDenv.h"
#include "tests/support/AllocGuard.h"

namespace {
double dB(double g) { return 20.0 * std::log10(g); }
}  // namespace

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
