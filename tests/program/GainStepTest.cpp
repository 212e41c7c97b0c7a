/*
 * Checks the gain factor, the rise and fall limiters and the rate countdown with plain numbers.
 * The limiters and the countdown keep their state in a variable of the caller, passed by
 * reference, so successive calls continue from the previous result and the order of calls within a
 * test matters.
 */
#include "engine/program/GainStep.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(GainStep, GainFactor) {
  struct Case {
    const char* label;
    double v, g;
  };
  // Apart from the unity cases the factor is v times the top factor. 1e-320 times that is still
  // below the smallest normal double, so it counts as unity.
  const Case cases[] = {
      {"0 is unity", 0.0, 1.0},
      {"0.5 is unity", 0.5, 1.0},
      {"1 is the top factor", 1.0, 65463.61740672747},
      {"0.25 scales linearly", 0.25, 65463.61740672747 / 4},
      {"a denormal factor is unity", 1e-320, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(gainfac(c.v), c.g);
  }
  EXPECT_DOUBLE_EQ(gainfac(1.0), std::pow(10.0, 96.32 / 20.0));
}

TEST(GainStep, RiseAndFallLimits) {
  // Rise: step 2 from 1 towards 8 goes 2, 4, 8; a lower value is taken at once.
  double prev = 1.0;
  std::vector<double> seen;
  // Each call stores its result in prev, which is the start of the next step; the fourth call
  // shows that the target is held.
  for (int i = 0; i < 4; ++i) seen.push_back(gainrise(8.0, prev, 2.0));
  EXPECT_EQ(seen, (std::vector<double>{2.0, 4.0, 8.0, 8.0}));
  EXPECT_EQ(gainrise(0.5, prev, 2.0), 0.5);
  EXPECT_EQ(prev, 0.5);
  // Fall: step 2 from 8 towards 1 goes 4, 2, 1; a higher value at once.
  prev = 8.0;
  seen.clear();
  for (int i = 0; i < 4; ++i) seen.push_back(gainfall(1.0, prev, 2.0, 0.5));
  EXPECT_EQ(seen, (std::vector<double>{4.0, 2.0, 1.0, 1.0}));
  EXPECT_EQ(gainfall(16.0, prev, 2.0, 0.5), 16.0);
  // Without a step nothing is limited.
  prev = 1.0;
  EXPECT_EQ(gainrise(8.0, prev, 0.0), 8.0);
  EXPECT_EQ(gainfall(1.0, prev, 0.0, 0.0), 1.0);
}

TEST(GainStep, RateCountdown) {
  // 1024 samples over periods of 256, starting at 1: wraps on every 4th step.
  int32_t cd = 1;
  std::vector<int> wraps;
  // The countdown runs 1, 769, 513, 257, 1: 1 - 256 = -255 wraps to 769, and the next wrap comes
  // four steps later.
  for (int i = 1; i <= 12; ++i)
    if (ratecount(cd, 256.0, 1024)) wraps.push_back(i);
  EXPECT_EQ(wraps, (std::vector<int>{1, 5, 9}));
  struct Case {
    const char* label;
    int32_t start;
    double period;
    int32_t rate;
    bool wrapped;
    int32_t after;
  };
  // For period 5000, 5000 % 1024 = 904 leaves 120. The huge period is capped at INT32_MAX, which
  // leaves 356 from a start of 3.
  const Case cases[] = {
      {"period longer than the rate wraps every step, bounded", 0, 5000.0, 1024, true, 1024 - 5000 % 1024},
      {"exact multiple lands on 0", 0, 2048.0, 1024, true, 0},
      {"rate 0 rests at 0", 10, 256.0, 0, true, 0},
      {"fraction of the period is dropped", 10, 9.9, 64, false, 1},
      {"huge period", 3, 1e300, 1000, true, (1000 - (INT32_MAX - 3) % 1000) % 1000},
      {"NaN period counts as 0", 7, std::numeric_limits<double>::quiet_NaN(), 64, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t v = c.start;
    EXPECT_EQ(ratecount(v, c.period, c.rate), c.wrapped);
    EXPECT_EQ(v, c.after);
  }
  // Many long periods never leave 0 .. rate - 1.
  cd = 1;
  // Adding the rate once would not be enough here: 1 - 3000 + 1024 is still negative.
  for (int i = 0; i < 100000; ++i) {
    ratecount(cd, 3000.0, 1024);
    ASSERT_GE(cd, 0);
    ASSERT_LT(cd, 1024);
  }
}
