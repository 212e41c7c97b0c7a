#include "engine/dsp/CoreAdaa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

namespace {

constexpr double kWaveshaperPi = 3.14159265358979323846;

CoreHndl<CorePool> poolWaveshaper() { return CoreHndl<CorePool>(new CorePool); }

// Curve: P points evenly spaced in dB from lo to hi, gains in dB from a
// function of the linear input level.
struct Curve {
  CoreVect<double> levels, gains;
  Curve(double lo, double hi, uint32_t P, const std::function<double(double)>& gdb) : levels(P), gains(P) {
    for (uint32_t i = 0; i < P; ++i) {
      const double l = lo + (hi - lo) * i / (P - 1);
      *levels.at(i) = l;
      *gains.at(i) = gdb(std::pow(10.0, l / 20.0));
    }
  }
};

double flat(double) { return 0.0; }
double tanhgain(double x) { return 20.0 * std::log10(std::tanh(x) / x); }

// The fixed FIR, written out independently of the shaper.
struct Fir {
  double h[6] = {};
  double operator()(double y) {
    for (int i = 5; i > 0; --i) h[i] = h[i - 1];
    h[0] = y;
    return 0.055 * h[0] - 0.28 * h[1] + 0.725 * h[2] + 0.725 * h[3] - 0.28 * h[4] + 0.055 * h[5];
  }
};

// shaper: a prepared shaper with one curve in both tables.
CoreAdaa* shaper(bool prefilter, const Curve& c, int order = 1) {
  auto* s = new CoreAdaa(prefilter);
  EXPECT_TRUE(s->tabld(3, c.levels, c.gains));
  s->prepr(poolWaveshaper(), order);
  return s;
}

// Settled output of a constant input.
double settled(CoreAdaa& s, int ch, double x) {
  double y = 0.0;
  for (int i = 0; i < 64; ++i) y = s.tick_(ch, x, nullptr);
  return y;
}

// A 0 dB curve is the identity below its top level: the output is the FIR
// over the mean of successive inputs, and the antiderivative is x^2 / 2
// inside and below the table (the spline is least exact in its top step, so
// the signal stays below it).
TEST(Waveshaper, IdentityCurvePassesThrough) {
  const Curve c(-60.0, 6.0, 65, flat);
  CoreHndl<CoreAdaa> s(shaper(false, c));
  for (double x : {1e-4, 0.0005, 0.01, 0.2, 0.7, 0.99}) {
    EXPECT_NEAR(s->antid(0, x), 0.5 * x * x, 1e-4 * x * x) << x;
  }
  Fir ref;
  double prev = 0.0;
  for (int n = 0; n < 2000; ++n) {
    const double x = 0.9 * std::sin(0.013 * n) * std::cos(0.0021 * n);
    const double want = ref(0.5 * (x + prev));
    prev = x;
    ASSERT_NEAR(s->tick_(0, x, nullptr), want, 3e-4) << n;
  }
}

// With the FIR in front the same holds for the filtered input; the gain
// report of an identity is 0 dB.
TEST(Waveshaper, PrefilterPlacementAndGainReport) {
  const Curve c(-60.0, 6.0, 65, flat);
  CoreHndl<CoreAdaa> s(shaper(true, c));
  s->gainrp = true;
  Fir ref;
  double prev = 0.0;
  for (int n = 0; n < 500; ++n) {
    const double x = 0.5 * std::sin(0.05 * n);
    const double f = ref(x);
    const double want = 0.5 * (f + prev);
    prev = f;
    double g = 99.0;
    ASSERT_NEAR(s->tick_(1, x, &g), want, 2e-4) << n;
    if (std::fabs(want) > 0.05) {
      ASSERT_NEAR(g, 0.0, 0.01) << n;
    }
  }
}

// Settled outputs follow the curve: a soft saturator inside the table, flat
// above its top level, the cubic with slope 1 near zero below it. The
// tabulated antiderivative is exact to a few parts in 1000 inside the table
// (65 points over 46 dB); the flat part above it is the spline's slope at the
// top knot, within 1 %.
TEST(Waveshaper, ConstantInputFollowsTheCurve) {
  const Curve c(-40.0, 6.0, 65, tanhgain);
  CoreHndl<CoreAdaa> s(shaper(false, c));
  const double top = std::tanh(std::pow(10.0, 6.0 / 20.0));
  struct Case {
    double x, want, rel;
  } cases[] = {
      {1e-4, 1e-4, 1e-6},         {0.05, std::tanh(0.05), 1e-4}, {0.3, std::tanh(0.3), 1e-3},
      {1.0, std::tanh(1.0), 3e-3}, {1.9, std::tanh(1.9), 3e-3},   {3.0, top, 1e-2},
      {50.0, top, 1e-2},          {-0.3, -std::tanh(0.3), 1e-3}, {-50.0, -top, 1e-2},
  };
  for (const Case& k : cases) EXPECT_NEAR(settled(*s, 0, k.x), k.want, k.rel * std::fabs(k.want)) << k.x;
  // Flat above the table: any two inputs beyond the top give the same output.
  EXPECT_NEAR(settled(*s, 1, 3.0), settled(*s, 1, 500.0), 1e-8);
}

// Table 0 serves non-negative inputs, table 1 negative ones, also within one
// difference quotient that crosses zero.
TEST(Waveshaper, SeparateTablesPerSign) {
  const Curve id(-60.0, 0.0, 65, flat);
  const Curve half(-60.0, 0.0, 65, [](double) { return 20.0 * std::log10(0.5); });
  CoreAdaa s(false);
  ASSERT_TRUE(s.tabld(0, id.levels, id.gains));
  ASSERT_TRUE(s.tabld(1, half.levels, half.gains));
  s.prepr(poolWaveshaper(), 1);
  EXPECT_NEAR(settled(s, 0, 0.4), 0.4, 1e-4);
  EXPECT_NEAR(settled(s, 0, -0.4), -0.2, 1e-4);
  // F(0.4) - F(-0.4) over 0.8: (0.08 - 0.04) / 0.8 = 0.05.
  EXPECT_NEAR((s.antid(0, 0.4) - s.antid(1, 0.4)) / 0.8, 0.05, 1e-4);
}

// A table reloaded with fewer points (the storage is reused) is the same
// as one built fresh from those points.
TEST(Waveshaper, ReloadWithFewerPoints) {
  const Curve big(-40.0, 20.0, 129, tanhgain);
  const Curve small(-30.0, 0.0, 17, [](double x) { return -3.0 * x; });
  CoreHndl<CoreAdaa> s(shaper(false, big));
  CoreHndl<CoreAdaa> fresh(shaper(false, small));
  ASSERT_TRUE(s->tabld(3, small.levels, small.gains));
  for (double x : {0.0, 0.01, 0.05, 0.3, 0.9, 1.5, 20.0}) {
    EXPECT_EQ(s->antid(0, x), fresh->antid(0, x)) << x;
    EXPECT_EQ(s->antid(1, x), fresh->antid(1, x)) << x;
  }
}

// which = 2 (or any value but 0, 1, 3) and unusable curves leave the tables
// as they are.
TEST(Waveshaper, RefusedTableLoads) {
  const Curve id(-60.0, 0.0, 65, flat);
  const Curve half(-60.0, 0.0, 65, [](double) { return -6.0; });
  CoreAdaa s(false);
  ASSERT_TRUE(s.tabld(3, id.levels, id.gains));
  const double before = s.antid(0, 0.3);
  EXPECT_FALSE(s.tabld(2, half.levels, half.gains));
  EXPECT_FALSE(s.tabld(-1, half.levels, half.gains));
  EXPECT_FALSE(s.tabld(4, half.levels, half.gains));
  const Curve one(-6.0, -6.0, 1, flat);
  EXPECT_FALSE(s.tabld(3, one.levels, one.gains));
  const Curve backwards(0.0, -60.0, 65, flat);
  EXPECT_FALSE(s.tabld(3, backwards.levels, backwards.gains));
  const Curve nan(-60.0, 0.0, 65, [](double) { return std::numeric_limits<double>::quiet_NaN(); });
  EXPECT_FALSE(s.tabld(3, nan.levels, nan.gains));
  const Curve huge(-60.0, 0.0, 65, [](double) { return 1e6; });
  EXPECT_FALSE(s.tabld(3, huge.levels, huge.gains));
  EXPECT_EQ(s.antid(0, 0.3), before);
  EXPECT_EQ(s.antid(1, 0.3), before);
}

// Latency 3 x order - 3 with an order below 1 raised to 1; the output of a
// higher order is the order-1 output delayed by the latency.
TEST(Waveshaper, OrderAndLatency) {
  const Curve c(-40.0, 6.0, 65, tanhgain);
  struct Case {
    int order, latency;
  } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 3}, {4, 9}};
  for (const Case& k : cases) {
    CoreHndl<CoreAdaa> ref(shaper(true, c, 1));
    CoreHndl<CoreAdaa> s(shaper(true, c, k.order));
    EXPECT_EQ(s->latency(), k.latency) << k.order;
    std::vector<double> a, b;
    for (int n = 0; n < 200; ++n) {
      const double x = 2.0 * std::sin(0.3 * n);
      a.push_back(ref->tick_(0, x, nullptr));
      b.push_back(s->tick_(0, x, nullptr));
    }
    for (int n = 0; n < 200; ++n) {
      const double want = n >= k.latency ? a[n - k.latency] : 0.0;
      ASSERT_EQ(b[n], want) << k.order << " " << n;
    }
  }
}

// Non-finite input counts as 0 (no table read out of range, no NaN in the
// state); an unprepared shaper or an unknown channel passes input through.
TEST(Waveshaper, BadInputAndUnpreparedShaper) {
  const Curve c(-40.0, 6.0, 65, tanhgain);
  CoreHndl<CoreAdaa> s(shaper(true, c));
  CoreHndl<CoreAdaa> z(shaper(true, c));
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (int n = 0; n < 60; ++n) {
    const double x = n % 7 == 3 ? bad[n % 3] : 0.8 * std::sin(0.4 * n);
    const double zx = n % 7 == 3 ? 0.0 : x;
    const double y = s->tick_(0, x, nullptr);
    ASSERT_TRUE(std::isfinite(y)) << n;
    ASSERT_EQ(y, z->tick_(0, zx, nullptr)) << n;
  }
  EXPECT_EQ(s->tick_(2, 0.7, nullptr), 0.7);
  EXPECT_EQ(s->tick_(-1, 0.7, nullptr), 0.7);

  CoreAdaa raw(true);
  raw.tabld(3, c.levels, c.gains);
  EXPECT_FALSE(raw.prepared());
  raw.gainrp = true;
  double g = 5.0;
  EXPECT_EQ(raw.tick_(0, 3.5, &g), 3.5);
  EXPECT_EQ(g, 0.0);
  EXPECT_TRUE(std::isnan(raw.tick_(1, std::numeric_limits<double>::quiet_NaN(), nullptr)));
}

// Power spectrum of n samples (rectangular window; the test tones sit on
// bins), bins 0 .. n/2.
std::vector<double> power(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<double> p(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) {
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n; ++i) acc += x[i] * std::polar(1.0, -2.0 * kWaveshaperPi * double(k * i % n) / double(n));
    p[k] = std::norm(acc);
  }
  return p;
}

// Aliased power over the fundamental's power: every bin except DC and the
// true (unfolded) harmonics of bin k0.
double aliasRatio(const std::vector<double>& y, size_t k0) {
  const std::vector<double> p = power(y);
  const size_t half = y.size() / 2;
  double alias = 0.0;
  for (size_t k = 1; k < half; ++k) {
    if (k % k0 == 0) continue;
    alias += p[k];
  }
  return alias / p[k0];
}

// A high sine driven hard into a saturator: the memoryless curve folds its
// harmonics back into the band; the antiderivative form keeps that at least
// 10 dB lower (about 31 dB under the fundamental against 17 dB). Both
// outputs pass the same FIR so the comparison is fair.
TEST(Waveshaper, LessAliasingThanTheMemorylessCurve) {
  const Curve c(-40.0, 20.0, 65, tanhgain);
  CoreHndl<CoreAdaa> s(shaper(false, c));
  constexpr size_t kN = 2048;
  constexpr size_t kBin = 317;  // about 7.4 kHz at 48 kHz
  constexpr int kSkip = 256;
  Fir fir;
  std::vector<double> adaa, plain;
  for (size_t i = 0; i < kN + kSkip; ++i) {
    const double x = 4.0 * std::sin(2.0 * kWaveshaperPi * double(kBin) * double(i) / double(kN));
    const double a = s->tick_(0, x, nullptr);
    const double m = fir(std::tanh(x));
    if (i >= kSkip) {
      adaa.push_back(a);
      plain.push_back(m);
    }
  }
  const double ra = aliasRatio(adaa, kBin);
  const double rm = aliasRatio(plain, kBin);
  EXPECT_LT(10.0 * std::log10(ra), 10.0 * std::log10(rm) - 10.0) << ra << " " << rm;
}

}  // namespace
