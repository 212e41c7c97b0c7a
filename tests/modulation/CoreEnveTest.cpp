/*
 * Checks how evalu turns the raw result of a kind's function into its final value: limited to
 * -1..1 unless in.unbound is set, with denormals flushed to zero in both modes. The kind built
 * here returns its input unchanged, so each row's raw number goes straight into that step.
 */
#include "engine/modulation/CoreEnve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// echo: a kind whose result is its input A, so a row picks the raw result.
double echo(const CoreEnva& in) { return in.a; }

}  // namespace

TEST(CoreEnve, EvaluBoundsAndFlush) {
  const CoreEnve k(CoreStrg("ECHO"), CoreStrg("Echo of A"), &echo, 1);
  EXPECT_EQ(k.name, CoreStrg("ECHO"));
  EXPECT_EQ(k.title, CoreStrg("Echo of A"));
  EXPECT_EQ(k.code, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* label;
    double raw;
    uint8_t unbound;
    double want;
  };
  const Row rows[] = {
      {"inside", 0.25, 0, 0.25},
      {"above 1 bounded", 1.7, 0, 1.0},
      {"above 1 unbound", 1.7, 1, 1.7},
      {"below -1 bounded", -2.5, 0, -1.0},
      {"below -1 unbound", -2.5, 1, -2.5},
      {"infinite bounded", inf, 0, 1.0},
      {"infinite unbound", inf, 1, inf},
      {"denormal", 1e-310, 0, 0.0},
      {"negative denormal unbound", -1e-310, 1, 0.0},
  };
  for (const Row& r : rows) {
    CoreEnva in;
    in.a = r.raw;
    in.unbound = r.unbound;
    const double got = k.evalu(in);
    EXPECT_EQ(got, r.want) << r.label;
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check: -1e-310 has to come
    // out as +0.0.
    EXPECT_FALSE(std::signbit(got) && got == 0.0) << r.label;
  }
  CoreEnva in;
  in.a = nan;
  EXPECT_TRUE(std::isnan(k.evalu(in))) << "a NaN passes through";
}
