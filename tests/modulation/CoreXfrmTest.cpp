/*
 * Checks the registry of named transforms that turn a control value into a time in microseconds.
 * Each transform takes a control value a, a second value b and a tempo c: the fixed-step ones cut
 * a share of the range b to a step, the tempo-based ones work in note lengths. The first test
 * fixes the order and the lookup, the second runs a table of ordinary, overflowing and non-numeric
 * inputs through run().
 */
#include "engine/modulation/CoreXfrm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// find never comes back empty for an unknown name but gives entry 0, so a misspelt name in a case
// would run "+a(1ms) range b".
double run(const CoreXfrm& x, const char* name, double a, double b, double c) { return x.find(CoreStrg(name))->fn(a, b, c); }
// pos: the control value a for a position u in 0..1.
double pos(double u) { return 2.0 * u - 1.0; }
constexpr double kXfrmNan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(CoreXfrm, RegistryOrderAndLookup) {
  CoreXfrm x;
  // Fatal on a mismatch, because the loop below indexes names by this count.
  ASSERT_EQ(x.count(), 14);
  const char* names[] = {"+a(1ms) range b",   "+a(10ms) range b",  "+a(100ms) range b",  "21 values",
                         "+a(1000ms) range b", "+a(100us) range b", "lemon",              "lfo",
                         "lemon quantize not", "lemon quantize 4",  "lemon quantize 8",   "lemon quantize 16",
                         "lemon quantize 32",  "lemon quantize 64"};
  for (int32_t i = 0; i < x.count(); ++i) {
    EXPECT_STREQ(x.at(i)->name.text(), names[i]);
    EXPECT_EQ(x.find(CoreStrg(names[i])).get(), x.at(i).get()) << names[i];
  }
  EXPECT_EQ(x.find(CoreStrg("LFO")).get(), x.at(0).get());  // exact, case-sensitive
  EXPECT_EQ(x.find(CoreStrg("0")).get(), x.at(0).get());
  EXPECT_EQ(x.find(CoreStrg("")).get(), x.at(0).get());
  // "lfo" and "lemon quantize not" share one function.
  EXPECT_EQ(x.at(7)->fn, x.at(8)->fn);
}

// The transforms' documented results, the 32-bit step-count overflow of the
// fixed-step transforms (counted in 64 bits instead) and inputs that are not
// numbers or are out of every range (a bounded result, never a wrapped one).
TEST(CoreXfrm, Transforms) {
  CoreXfrm x;
  struct Case {
    const char* label;
    const char* name;
    double a, b, c, want;
  };
  // The largest multiple of 1000 that fits in 64 bits: the integer division drops the remainder
  // before the product is formed.
  const double big1ms = static_cast<double>(INT64_MAX / 1000 * 1000);
  // Fixed steps take u * b / step, add 0.05 and cut towards zero: 14960 gives 15.01 and so 15000,
  // 14940 gives 14.99 and so 14000. Cutting towards zero is also why -1e10 steps end one step
  // short. For the tempo rows a quarter lasts 60000000 / c, so 500000 at 120; 2.46 quarters under
  // "lemon quantize 4" become 2, or 1000000.
  const Case cases[] = {
      {"1ms centre", "+a(1ms) range b", 0.0, 30000, 120, 15000},
      {"1ms within 0.05 of next", "+a(1ms) range b", pos(14960.0 / 30000), 30000, 120, 15000},
      {"1ms rounds down", "+a(1ms) range b", pos(14940.0 / 30000), 30000, 120, 14000},
      {"100us step", "+a(100us) range b", 1.0, 1234, 0, 1200},
      {"10ms step", "+a(10ms) range b", 1.0, 123456, 0, 120000},
      {"100ms step", "+a(100ms) range b", 1.0, 1296000, 0, 1300000},
      {"1000ms step", "+a(1000ms) range b", 0.0, 5000000, 0, 2000000},
      {"lfo bottom", "lfo", -1.0, 5000, 0, 0},
      {"lfo top", "lfo", 1.0, 5000, 0, 5000},
      {"quantize not", "lemon quantize not", 0.0, 5000, 0, 2500},
      {"lemon shortest", "lemon", 1.0, -1.0, 120, 31250},
      {"lemon zero", "lemon", -1.0, 0.3, 120, 0},
      {"lemon 3/7 and 6/7", "lemon", pos(3.0 / 7.0), 1.0, 120, 500000.0 * 6.0 / 7.0},
      {"lemon dotted", "lemon", 1.0, pos(1.0 / 7.0), 120, 31250 * 1.5},
      {"lemon bar at 60", "lemon", pos(1.0 / 7.0), -1.0, 60, 4000000},
      {"lemon tempo 0", "lemon", 1.0, -1.0, 0, 0},
      {"lemon tempo denormal", "lemon", 1.0, -1.0, 1e-310, 0},
      {"quantize 4", "lemon quantize 4", pos(0.5), 2.46 * 500000 / 0.5, 120, 1000000},
      {"quantize 64", "lemon quantize 64", 1.0, 3.0 * 31250, 120, 93750},
      {"quantize negative tempo", "lemon quantize 4", 1.0, 1e6, -5, 0},
      {"21 values last", "21 values", 1.0, 0, 120, 50000},
      {"21 values dotted", "21 values", pos(8.0 / 21.0), 0, 120, 3000000},
      {"21 values twelfth", "21 values", pos(15.0 / 21.0), 0, 120, 2000000.0 / 12.0},
      {"21 values zero", "21 values", -1.0, 0, 120, 0},
      {"21 values tempo 0", "21 values", 1.0, 0, 0, 0},
      // Step counts beyond 32 bits.
      {"1ms 1e10 steps", "+a(1ms) range b", 1.0, 1e13, 0, 1e13},
      {"100us 5e9 steps", "+a(100us) range b", 1.0, 5e11, 0, 5e11},
      {"1000ms 3e9 steps", "+a(1000ms) range b", 1.0, 3e15, 0, 3e15},
      {"1ms negative 1e10 steps", "+a(1ms) range b", 1.0, -1e13, 0, -9999999999000.0},
      // Out of every range: limited, and NaN counts as 0.
      {"1ms huge", "+a(1ms) range b", 1.0, 1e300, 0, big1ms},
      {"1ms NaN b", "+a(1ms) range b", 1.0, kXfrmNan, 0, 0},
      {"lemon huge a", "lemon", 1e300, -1.0, 120, 2000000},
      {"lemon NaN a", "lemon", kXfrmNan, -1.0, 120, 0},
      {"lemon NaN b", "lemon", 1.0, kXfrmNan, 120, 31250},
      {"21 values huge a", "21 values", 1e300, 0, 120, 2000000},
      {"21 values NaN tempo", "21 values", 1.0, 0, kXfrmNan, 0},
  };
  for (const Case& c : cases) {
    const double got = run(x, c.name, c.a, c.b, c.c);
    // The tolerance grows with the expected value, which runs from 0 to about 9.2e18. At 1e13 it
    // is 10, still far below one step of 1000; for an expected 0 only the 1e-6 remains.
    EXPECT_NEAR(got, c.want, std::fabs(c.want) * 1e-12 + 1e-6) << c.label;
  }
  // A huge range on a bar quantiser stays finite.
  EXPECT_TRUE(std::isfinite(run(x, "lemon quantize 8", 1.0, 1e300, 120)));
  EXPECT_TRUE(std::isfinite(run(x, "lemon quantize 8", 1.0, -1e300, 120)));
}
