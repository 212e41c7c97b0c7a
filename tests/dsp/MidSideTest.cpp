#include "engine/dsp/CoreMsbl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {
CoreHndl<CorePool> poolMidSide() { return CoreHndl<CorePool>(new CorePool); }
}  // namespace

TEST(MidSide, GainsFromTheCurve) {
  struct Case {
    const char* curve;
    double x;
    double mt, st, mb, sb;
  };
  const Case cases[] = {
      {"-1;1", 0.25, 1.0, 0.5, 0.0, 0.5},
      {"-1;1", 0.75, 0.5, 1.0, 0.5, 0.0},
      {"-1;1", 0.0, 1.0, 0.0, 0.0, 1.0},   // mid processed, side bypassed
      {"-1;1", 0.5, 1.0, 1.0, 0.0, 0.0},   // all processed
      {"-1;1", 1.0, 0.0, 1.0, 1.0, 0.0},   // side processed, mid bypassed
      {"NULL", 0.9, 1.0, 1.0, 0.0, 0.0},   // a single 0: all processed
      {"1;-1", 0.25, 0.5, 1.0, 0.5, 0.0},  // a falling curve
  };
  for (const Case& c : cases) {
    CoreMsbl b;
    b.setup(poolMidSide(), CoreStrg(c.curve), 0, 8);
    b.setbl(c.x);
    EXPECT_DOUBLE_EQ(b.midthru, c.mt) << c.curve << " " << c.x;
    EXPECT_DOUBLE_EQ(b.sidethru, c.st) << c.curve << " " << c.x;
    EXPECT_DOUBLE_EQ(b.midbyp, c.mb) << c.curve << " " << c.x;
    EXPECT_DOUBLE_EQ(b.sidebyp, c.sb) << c.curve << " " << c.x;
  }
}

// With an identity processor of latency L and the bypass delayed by L,
// through plus bypass rebuilds the input, L samples late, for every blend
// value, also when the value changes from block to block.
TEST(MidSide, BlendPlusAlignedBypassRebuildsInput) {
  for (const char* curve : {"-1;1", "-1;0.3;1", "1;-1", "NULL"})
    for (int latency : {0, 3, 17}) {
      CoreMsbl b;
      b.setup(poolMidSide(), CoreStrg(curve), latency, 16);
      CoreDlym proc(poolMidSide(), 2);  // the processor: a pure delay
      proc.setdl(latency);
      long t = 0;
      for (int blk = 0; blk < 60; ++blk) {
        b.setbl(std::fmod(blk * 0.05, 1.05));
        std::vector<double> l(16), r(16);
        for (int i = 0; i < 16; ++i) {
          l[i] = std::sin(0.1 * (t + i)) + 0.3;
          r[i] = std::cos(0.07 * (t + i)) - 0.2;
        }
        b.split(l.data(), r.data(), 16);
        for (int i = 0; i < 16; ++i) proc.tickst(l[i], r[i]);
        b.mrgbk(l.data(), r.data(), 16);
        for (int i = 0; i < 16; ++i, ++t) {
          const long s = t - latency;
          const double wl = s >= 0 ? std::sin(0.1 * s) + 0.3 : 0.0;
          const double wr = s >= 0 ? std::cos(0.07 * s) - 0.2 : 0.0;
          ASSERT_NEAR(l[i], wl, 1e-12) << curve << " L " << latency << " t " << t;
          ASSERT_NEAR(r[i], wr, 1e-12) << curve << " L " << latency << " t " << t;
        }
      }
    }
}

// A block longer than the set-up size is split only as far as the bypass
// buffer reaches; the rest goes wholly through, and the reconstruction, with
// the latency kept, still holds.
TEST(MidSide, LongerBlockStaysExact) {
  CoreMsbl b;
  b.setup(poolMidSide(), CoreStrg("-1;1"), 5, 8);
  EXPECT_EQ(b.maxbl(), 8);
  b.setbl(0.0);  // side fully bypassed
  CoreDlym proc(poolMidSide(), 2);
  proc.setdl(5);
  long t = 0;
  for (int n : {8, 20, 3, 8, 31}) {
    std::vector<double> l(n), r(n);
    for (int i = 0; i < n; ++i) {
      l[i] = static_cast<double>(t + i);
      r[i] = -2.0 * (t + i);
    }
    b.split(l.data(), r.data(), n);
    for (int i = 0; i < n; ++i) proc.tickst(l[i], r[i]);
    b.mrgbk(l.data(), r.data(), n);
    for (int i = 0; i < n; ++i, ++t) {
      const long s = t - 5;
      ASSERT_DOUBLE_EQ(l[i], s >= 0 ? s : 0.0) << t;
      ASSERT_DOUBLE_EQ(r[i], s >= 0 ? -2.0 * s : 0.0) << t;
    }
  }
}

TEST(MidSide, NegativeLatencyCountsAsZero) {
  CoreMsbl b;
  b.setup(poolMidSide(), CoreStrg("-1;1"), -3, 4);
  b.setbl(1.0);  // mid bypassed
  double l[4] = {1, 2, 3, 4}, r[4] = {1, 2, 3, 4};
  b.split(l, r, 4);
  EXPECT_EQ(l[0], 0.0);  // pure mid: nothing goes through
  b.mrgbk(l, r, 4);
  EXPECT_EQ(l[2], 3.0);
  EXPECT_EQ(r[3], 4.0);
}
