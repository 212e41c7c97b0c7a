#include "engine/processors/CoreShpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/dsp/CorePwlc.h"
#include "engine/dsp/UserCurve.h"
#include "tests/support/AllocGuard.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One shaper of a registry on a parameter block of its own, initialised
// for shape values a and b.
struct Shaped {
  ShaperTable::Shaper s;
  CoreShpp p;
  Shaped(const CoreShpr& reg, const char* name, double a, double b = 0.0) {
    EXPECT_TRUE(reg.pick(CoreStrg(name), s)) << name;
    p.a = a;
    p.b = b;
    s.init(&p, 0.0, 0.0);
  }
  double operator()(double x) { return s.xfer(&p, x); }
};

// The shapers that join the identity at x = a.
const char* const kContinuations[] = {"tanh",    "tanhtayl1", "tanhtayl2", "tanhtayl3", "tanhtayl4",
                                      "tanhmys", "tanhmus",   "tanhmys2",  "tanhmys3",  "tanhjuh"};

// (level dB, gain) points of a user curve.
struct Pairs : UserCurve {
  std::vector<std::pair<double, double>> pts;
  const UserCurve* points() const noexcept override { return pts.empty() ? nullptr : this; }
  uint32_t npts() const noexcept override { return static_cast<uint32_t>(pts.size()); }
  double level(uint32_t i) const noexcept override { return pts[i].first; }
  double value(uint32_t i) const noexcept override { return pts[i].second; }
};

// The segment a plain search from segment 0 finds for x >= 0: the first one
// whose end lies beyond x, else the last.
int32_t linearSegment(const CorePwlc& c, double x) {
  for (int32_t k = 0; k < c.nseg - 1; ++k) {
    if (x < *c.upper.at(static_cast<uint32_t>(k))) return k;
  }
  return c.nseg - 1;
}

}  // namespace

// Sixteen entries in fixed order, each under its own name twice; a name
// that matches none picks entry 0.
TEST(Shapers, RegistryOrderAndLookup) {
  CoreShpr reg;
  ASSERT_EQ(reg.count(), 16u);
  const char* const order[16] = {"basicdesoras", "fastdesoras", "ceilingdesoras", "sampled",
                                 "tanh",         "tanhtayl1",   "tanhtayl2",      "tanhtayl3",
                                 "tanhtayl4",    "tanhmys",     "tanhmus",        "tanhmys2",
                                 "tanhmys3",     "tanhjuh",     "waveshaper1",    "waveshaper2"};
  for (uint32_t i = 0; i < 16; ++i) {
    const CoreNfun& e = **reg.entries.at(i);
    EXPECT_EQ(e.name, CoreStrg(order[i])) << i;
    EXPECT_EQ(e.alias, CoreStrg(order[i])) << i;
    ShaperTable::Shaper s;
    ASSERT_TRUE(reg.pick(CoreStrg(order[i]), s)) << order[i];
    EXPECT_EQ(s.xfer, e.fn2<ShprXfer>()) << order[i];
    EXPECT_EQ(s.init, e.fn1<ShprInit>()) << order[i];
  }
  ShaperTable::Shaper s;
  ASSERT_TRUE(reg.pick(CoreStrg("Tanh"), s));
  EXPECT_EQ(s.name, CoreStrg("basicdesoras"));

  CoreShpr empty(0u);
  EXPECT_FALSE(empty.pick(CoreStrg("tanh"), s));
}

// Worked values, each row checked against a hand-computed result.
TEST(Shapers, WorkedValues) {
  struct Row {
    const char* label;
    const char* shaper;
    double a, b, x, want, tol;
  };
  const Row rows[] = {
      {"tanh below a passes", "tanh", 0.5, 0.0, 0.4, 0.4, 0.0},
      {"tanh at a", "tanh", 0.5, 0.0, 0.5, 0.5, 1e-15},
      {"tanh above a", "tanh", 0.5, 0.0, 1.0, 0.79948, 1e-5},
      {"tanh negative passes", "tanh", 0.5, 0.0, -3.0, -3.0, 0.0},
      {"basicdesoras n=1 is atan", "basicdesoras", 0.0, 0.0, 1.0, 0.785398, 1e-6},
      {"basicdesoras odd", "basicdesoras", 0.0, 0.0, -1.0, -0.785398, 1e-6},
      {"basicdesoras large tends to (pi/2)^(1/n)", "basicdesoras", 1.0, 0.0, 50.0,
       std::pow(M_PI / 2.0, 0.01), 1e-12},
      {"fastdesoras n=1", "fastdesoras", 0.0, 0.0, 1.0, 0.78125, 1e-15},
      {"fastdesoras odd", "fastdesoras", 0.0, 0.0, -1.0, -0.78125, 1e-15},
      {"ceilingdesoras n=1", "ceilingdesoras", 0.0, 0.0, 1.0, 0.78125, 1e-15},
      {"tanhtayl1 above a", "tanhtayl1", 0.5, 0.0, 1.0, 0.7083333333333334, 1e-12},
      {"tanhmus with b", "tanhmus", 0.2, 0.5, 1.0, 0.83216707010761, 1e-12},
      {"tanhjuh is tanh", "tanhjuh", 0.3, 0.0, 2.0, 0.9727149676242262, 1e-12},
      {"waveshaper1 inside a passes", "waveshaper1", 0.1, 0.0, 0.05, 0.05, 0.0},
      {"waveshaper1 above a", "waveshaper1", 0.1, 0.0, 0.5, 0.397805, 1e-12},
      {"waveshaper1 below -a", "waveshaper1", 0.1, 0.0, -0.5, -1.1086250076555022, 1e-12},
      {"waveshaper1 inside -a passes", "waveshaper1", 0.1, 0.0, -0.1, -0.1, 0.0},
      {"waveshaper2 above a", "waveshaper2", 0.1, 0.0, 0.5, 0.422195180085, 1e-12},
      {"sampled without curve", "sampled", 0.3, 0.0, 0.7, 0.7, 0.0},
  };
  CoreShpr reg;
  for (const Row& r : rows) {
    Shaped f(reg, r.shaper, r.a, r.b);
    EXPECT_NEAR(f(r.x), r.want, r.tol) << r.label;
  }
}

// "tanhtayl3" is "tanhtayl2" under another name.
TEST(Shapers, Tayl3EqualsTayl2) {
  CoreShpr reg;
  for (double a : {0.0, 0.3, 0.8, 1.0}) {
    Shaped t2(reg, "tanhtayl2", a), t3(reg, "tanhtayl3", a);
    EXPECT_EQ(t2.p.d, t3.p.d) << a;
    for (double x = -3.0; x <= 3.0; x += 0.125) EXPECT_EQ(t2(x), t3(x)) << a << " " << x;
  }
}

// Every continuation shaper meets the identity at x = a: exactly a at a,
// the identity just below, and no step just above.
TEST(Shapers, ContinuousAtShapeA) {
  CoreShpr reg;
  for (const char* name : kContinuations) {
    for (double a : {0.0, 0.25, 0.5, 0.9, 1.0}) {
      for (double b : {0.0, 0.5, 1.0}) {
        Shaped f(reg, name, a, b);
        EXPECT_NEAR(f(a), a, 1e-15) << name << " a=" << a << " b=" << b;
        EXPECT_EQ(f(a - 1e-9), a - 1e-9) << name << " a=" << a;
        EXPECT_NEAR(f(a + 1e-9), a, 1e-8) << name << " a=" << a << " b=" << b;
      }
    }
  }
}

// "ceilingdesoras" never leaves -1..1, for any order and any input.
TEST(Shapers, CeilingStaysInRange) {
  CoreShpr reg;
  for (double a : {0.0, 0.01, 0.3, 0.7, 1.0}) {
    Shaped f(reg, "ceilingdesoras", a);
    for (double m = -12.0; m <= 12.0; m += 0.25) {
      for (double sign : {1.0, -1.0}) {
        const double y = f(sign * std::pow(10.0, m));
        EXPECT_LE(std::fabs(y), 1.0) << a << " " << m;
      }
    }
    for (double x : {kInf, -kInf, 0.0}) EXPECT_LE(std::fabs(f(x)), 1.0) << a << " " << x;
  }
}

// NaN comes out as NaN from every shaper, at any shape value, and from
// "sampled" with and without its curve.
TEST(Shapers, NaNPasses) {
  CoreShpr reg;
  Pairs curve;
  curve.pts = {{-20.0, 1.0}, {-6.0, 0.5}};
  for (uint32_t i = 0; i < reg.count(); ++i) {
    for (double a : {0.0, 0.5, 1.0}) {
      Shaped f(reg, CoreShpr::kNames[i], a, 0.5);
      EXPECT_TRUE(std::isnan(f(kNaN))) << CoreShpr::kNames[i] << " a=" << a;
    }
  }
  Shaped s(reg, "sampled", 0.0);
  s.p.curve = CoreHndl<CorePwlc>(new CorePwlc());
  ASSERT_TRUE(s.p.curve->build(&curve));
  s.p.ready = 1;
  EXPECT_TRUE(std::isnan(s(kNaN)));
}

// At high orders the root curves keep quiet inputs (where |x|^n underflows)
// and stay finite for loud ones (where |x|^(2n) overflows).
TEST(Shapers, RootCurvesAtExtremeOrders) {
  CoreShpr reg;
  for (const char* name : {"basicdesoras", "fastdesoras", "ceilingdesoras"}) {
    Shaped f(reg, name, 1.0);  // n = 100
    for (double x : {1e-4, 1e-30, 1e-300}) {
      EXPECT_NEAR(f(x), x, 1e-15 * x) << name << " " << x;
      EXPECT_NEAR(f(-x), -x, 1e-15 * x) << name << " " << x;
    }
    for (double x : {40.0, 1e3, 1e100, kInf}) {
      const double y = f(x);
      EXPECT_TRUE(std::isfinite(y)) << name << " " << x;
      EXPECT_EQ(f(-x), -y) << name << " " << x;
    }
  }
  // Just either side of the overflow guard the rational curve agrees with
  // its plain form: b / (0.28 b^2 + 1) ^ (1/n) at b = 40^100.
  Shaped f(reg, "fastdesoras", 1.0);
  const double b = std::pow(40.0, 100.0);
  EXPECT_NEAR(f(40.0), std::pow(1.0 / (0.28 * b), 0.01), 1e-12);
}

// "sampled": the identity until a curve is ready; with one, an odd curve
// whose hint walk finds the same segment as a search from segment 0 from
// any starting hint.
TEST(Shapers, SampledWalksTheCurve) {
  CoreShpr reg;
  Shaped s(reg, "sampled", 0.4);
  EXPECT_EQ(s.p.seg, 0);
  for (double x : {-2.0, -0.3, 0.0, 0.2, 0.9, 5.0}) EXPECT_EQ(s(x), x);

  Pairs curve;
  curve.pts = {{-30.0, 1.0}, {-12.0, 0.9}, {-6.0, 0.7}, {-2.0, 0.5}, {3.0, 0.3}};
  s.p.curve = CoreHndl<CorePwlc>(new CorePwlc());
  const CorePwlc& c = *s.p.curve;
  EXPECT_EQ(s(0.5), 0.5);  // built but not ready: still the identity
  ASSERT_TRUE(s.p.curve->build(&curve));
  s.p.ready = 1;
  ASSERT_EQ(c.nseg, 5);

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> mag(0.0, 1.6);
  std::uniform_int_distribution<int32_t> hint(-3, 8);
  for (int i = 0; i < 2000; ++i) {
    const double x = i % 50 == 0 ? *c.upper.at(static_cast<uint32_t>(i / 50 % 4)) : mag(rng);
    const int32_t want = linearSegment(c, x);
    const CorePwlc::Seg& seg = *c.segs.at(static_cast<uint32_t>(want));
    const double y = std::min(x, 1.0) * seg.slope + seg.icpt;
    int32_t h = hint(rng);
    EXPECT_EQ(c.evalh(x, h), y) << x;
    EXPECT_EQ(h, want) << x;
    s.p.seg = hint(rng);
    EXPECT_EQ(s(x), y) << x;
    EXPECT_EQ(s(-x), -y) << x;
  }
  // Between points the curve is the line through them.
  const double x1 = std::pow(10.0, -0.3), y1 = 0.7 * x1;
  const double x2 = std::pow(10.0, -0.1), y2 = 0.5 * x2;
  const double xm = 0.5 * (x1 + x2);
  EXPECT_NEAR(s(xm), 0.5 * (y1 + y2), 1e-12);
  // The parameter initialisation resets the hint and leaves d alone.
  s.p.seg = 3;
  s.p.d = 2.5;
  s.s.init(&s.p, 0.0, 0.0);
  EXPECT_EQ(s.p.seg, 0);
  EXPECT_EQ(s.p.d, 2.5);

  // A curve with no segments (a cleared build) passes its input.
  CorePwlc none;
  int32_t h = 4;
  EXPECT_EQ(none.evalh(0.3, h), 0.3);
}

// Per-sample transfer allocates nothing, for every shaper.
TEST(Shapers, TransferAllocatesNothing) {
  CoreShpr reg;
  Pairs curve;
  curve.pts = {{-20.0, 1.0}, {-6.0, 0.5}};
  std::vector<Shaped> all;
  all.reserve(reg.count());
  for (uint32_t i = 0; i < reg.count(); ++i) all.emplace_back(reg, CoreShpr::kNames[i], 0.5, 0.5);
  all[3].p.curve = CoreHndl<CorePwlc>(new CorePwlc());
  ASSERT_TRUE(all[3].p.curve->build(&curve));
  all[3].p.ready = 1;
  double sum = 0.0;
  EXPECT_NO_ALLOC(for (Shaped& f : all) for (int k = -64; k < 64; ++k) sum += f(0.05 * k));
  EXPECT_TRUE(std::isfinite(sum));
}
