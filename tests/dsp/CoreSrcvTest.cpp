#include "engine/dsp/CoreSrcv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "engine/dsp/CoreRptb.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

CoreHndl<CorePool> newPoolSrcv() { return CoreHndl<CorePool>(new CorePool()); }

// leadOf: the lead of a plan's up-then-down stages, in seconds.
double leadOf(const CoreRplan& p) {
  double rate = p.from, lead = 0;
  if (!p.mulfirst) return 0;
  for (int j = 0; j < p.n;) {
    if (j + 1 < p.n) {
      const int U = p.factors[j], M = p.factors[j + 1];
      lead += (M - 1.0) / U / rate;
      rate = rate * U / M;
      j += 2;
    } else {
      rate *= p.factors[j];
      ++j;
    }
  }
  return lead;
}

TEST(CoreRptb, EveryPlanReachesItsTargetWithTheRuleShift) {
  CoreRptb t(newPoolSrcv());
  ASSERT_EQ(t.count(), 87);
  for (int i = 0; i < t.count(); ++i) {
    const CoreRplan& p = *t.plan(i);
    EXPECT_DOUBLE_EQ(p.from * p.ratio, p.to) << "plan " << i;
    // Factor pairs of one stage share no divisor, so every phase occurs.
    for (int j = 0; p.mulfirst && j + 1 < p.n; j += 2) EXPECT_EQ(std::gcd(p.factors[j], p.factors[j + 1]), 1) << i;
    for (int j = p.n; j < 6; ++j) EXPECT_EQ(p.factors[j], -1) << i;
    EXPECT_EQ(p.shift, static_cast<int>(std::nearbyint(leadOf(p) * p.to))) << "plan " << i;
    if (!p.mulfirst) {
      EXPECT_EQ(p.n, 1) << i;
    }
  }
}

TEST(CoreRptb, FindUsesDistanceAndCache) {
  CoreRptb t(newPoolSrcv());
  struct Case {
    double a, b;
    int want;
  } cases[] = {{44100, 48000, 9}, {44100, 48000, 9}, {48000, 48000, -1}, {44000, 48000, 9},
               {47900, 48000, -1}, {44100, 22050, 6}, {352800, 48000, 73}};
  for (const auto& c : cases) EXPECT_EQ(t.find_(c.a, c.b), c.want) << c.a << "->" << c.b;
}

TEST(CoreRptb, RateListAndIdentityPlan) {
  CoreRptb t(newPoolSrcv());
  t.rlist();
  t.rlist();
  auto& l = t.rates();
  ASSERT_EQ(l.count(), 22);
  EXPECT_STREQ(l.at(0)->text(), "11025");
  EXPECT_STREQ(l.at(21)->text(), "96000");
  for (int i = 1; i < l.count(); ++i) EXPECT_TRUE(*l.at(i - 1) < *l.at(i));
  t.clr0();
  EXPECT_EQ(t.plan(0)->n, 0);
  EXPECT_EQ(t.plan(0)->ratio, 1.0);
  EXPECT_EQ(t.plan(0)->factors[0], 0);
}

struct Fixture {
  CoreHndl<CorePool> pool = newPoolSrcv();
  CoreHndl<CoreRptb> table{new CoreRptb(pool)};
  CoreSrcv cv{pool, table};
};

// errorDb: the largest deviation from the sine, relative to its amplitude,
// over the middle of the block (the ends see the block's zero padding).
double errorDb(const double* y, int n, double f, double rate, double lead, double amp) {
  double worst = 0;
  for (int k = n / 8; k < n - n / 8; ++k) {
    const double want = amp * std::sin(2 * kPi * f * (k / rate + lead));
    worst = std::max(worst, std::fabs(y[k] - want));
  }
  return 20 * std::log10(worst / amp + 1e-300);
}

TEST(CoreSrcv, Sine44100To48000) {
  Fixture fx;
  const int n = 44100;
  auto x = testsig::sine(n, 1000, 44100, 0.5);
  double rate = 48000;
  int outn = 0;
  double* y = fx.cv.convt(x.data(), n, outn, 44100, rate, -1);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(outn, 48000);
  const CoreRplan& p = *fx.table->plan(9);
  EXPECT_LT(errorDb(y, outn, 1000, 48000, leadOf(p), 0.5), -80);
}

// Every plan: the output has the plan's length and rate, unit gain and the
// plan's lead (a low sine stays a sine).
TEST(CoreSrcv, EveryPlanConvertsASine) {
  Fixture fx;
  for (int i = 0; i < fx.table->count(); ++i) {
    const CoreRplan& p = *fx.table->plan(i);
    const int n = static_cast<int>(p.from / 10);  // 100 ms
    auto x = testsig::sine(n, 500, p.from, 0.25);
    double rate = 0;
    int outn = 0;
    double* y = fx.cv.convt(x.data(), n, outn, p.from, rate, i);
    EXPECT_EQ(rate, p.to) << i;
    EXPECT_NEAR(outn, n * p.ratio, 1.0) << i;
    EXPECT_LT(errorDb(y, outn, 500, p.to, leadOf(p), 0.25), -60) << "plan " << i;
  }
}

// Down stages are centred: every phase of the decimator adds its terms at
// the same output, so a decimated sine is the sine at the output times.
TEST(CoreSrcv, DecimationIsCentred) {
  Fixture fx;
  for (int M : {2, 3, 4, 16}) {
    const int n = 9600;
    auto x = testsig::sine(n, 300, 96000, 1.0);
    auto& s = fx.cv.stage(1, 96000, 1, M, n);
    fx.cv.runst(s, x.data());
    EXPECT_EQ(s.outlen, n / M);
    EXPECT_LT(errorDb(s.out.dbl(), static_cast<int>(s.outlen), 300, 96000.0 / M, 0, 1.0), -80) << M;
    // An impulse at kM + j appears at output k (j = 0) with the kernel's
    // centre tap, and symmetric neighbours get equal weights.
    std::vector<double> imp(n, 0.0);
    imp[100 * M] = 1;
    fx.cv.runst(s, imp.data());
    const double* y = s.out.dbl();
    int peak = 0;
    for (int k = 0; k < n / M; ++k)
      if (std::fabs(y[k]) > std::fabs(y[peak])) peak = k;
    EXPECT_EQ(peak, 100) << M;
    EXPECT_NEAR(y[peak], 1.0 / M, 1e-5) << M;
  }
}

// DirectStage: a stage written out as plain sums over its windowed-sinc
// kernel: output k is sum over j of x[j] h[pos(k) - j U] (taps outside the
// kernel are 0), with pos(k) = k + c for an up stage, k M + c for a down
// stage (U = 1) and k M + M - 1 + c for up-then-down, c the kernel centre.
struct StageCase {
  const char* label;
  uint16_t kind;
  int32_t U, M, N;
  int32_t klimit, wexp, cutoff;
};

std::vector<double> directStage(const StageCase& sc, const std::vector<double>& x, int64_t& F) {
  const int64_t N = sc.N, U = sc.U, M = sc.M, P = sc.kind == 1 ? M : U;
  const int32_t sexp = sc.wexp < 1 ? 10 : sc.wexp;
  const double C = sc.cutoff < 1 ? 1.0 : sc.cutoff / 100.0;
  int64_t start = 0;
  if (sc.kind == 1) {
    start = sc.klimit > 0 ? std::min<int64_t>(sc.klimit, N) : std::min<int64_t>(N, 2048 * M);
  } else {
    start = sc.klimit > 0 ? std::min<int64_t>(sc.klimit, N * U) : U * std::min<int64_t>(N, 2048);
    if (sc.kind == 2 && start % 2 != 0) --start;
  }
  // The longest kernel not above start whose centre is a multiple of P.
  F = start;
  while ((F % 2 == 0 ? F / 2 - 1 : F / 2) % P != 0) --F;
  const int64_t c = F % 2 == 0 ? F / 2 - 1 : F / 2;
  std::vector<double> h(static_cast<size_t>(F), 0.0);
  if (sc.kind == 1 || (sc.kind == 2 && M >= U)) {
    const double g = sc.kind == 1 ? 1.0 : static_cast<double>(U);
    h[c] = C * g / M;
    for (int64_t i = -c; i <= -1; ++i) h[c + i] = g * std::sin(kPi * i * C / M) / (kPi * i);
  } else {
    const double w = C / U;
    h[c] = 1.0;
    for (int64_t i = -c; i <= -1; ++i) h[c + i] = std::sin(kPi * i * w) / (kPi * i * w);
  }
  if (F > 2) {
    const double W = static_cast<double>(F % 2 != 0 ? F : F - 1);
    for (int64_t j = 0; j <= c; ++j) {
      const double b = 0.42 - 0.5 * std::cos(2 * kPi * j / W) + 0.08 * std::cos(4 * kPi * j / W);
      h[j] *= std::pow(std::max(b, 0.0), sexp + 1);
    }
  }
  for (int64_t t = 1; t <= c; ++t) h[c + t] = h[c - t];
  const int64_t up = sc.kind == 1 ? 1 : U;
  const int64_t L = sc.kind == 0 ? N * U : (sc.kind == 1 ? N / M : N * U / M);
  std::vector<double> y(static_cast<size_t>(L));
  for (int64_t k = 0; k < L; ++k) {
    const int64_t pos = sc.kind == 0 ? k + c : (sc.kind == 1 ? k * M + c : k * M + M - 1 + c);
    double sum = 0;
    for (int64_t j = std::max<int64_t>(0, (pos - F + up) / up); j < N && j * up <= pos; ++j) {
      if (pos - j * up < F) sum += x[static_cast<size_t>(j)] * h[static_cast<size_t>(pos - j * up)];
    }
    y[static_cast<size_t>(k)] = sum;
  }
  return y;
}

TEST(CoreSrcv, StagesMatchTheDirectSums) {
  const StageCase cases[] = {
      {"up 2", 0, 2, 1, 3000, -1, -1, -1},
      {"up 8, short block", 0, 8, 1, 37, -1, -1, -1},
      {"down 4", 1, 1, 4, 5001, -1, -1, -1},
      {"down 3, kernel limit", 1, 1, 3, 4000, 301, -1, -1},
      {"down 21, short block", 1, 1, 21, 90, -1, -1, -1},
      {"up 8 down 7", 2, 8, 7, 3000, -1, -1, -1},
      {"up 20 down 21", 2, 20, 21, 2500, -1, -1, -1},
      {"up 3 down 2 (M < U)", 2, 3, 2, 4000, -1, -1, -1},
      {"up 7 down 48, window 3, cutoff 90 %", 2, 7, 48, 6000, -1, 3, 90},
      {"up 160 down 147, kernel limit", 2, 160, 147, 1500, 4001, -1, -1},
      {"up 4 down 6 (common divisor)", 2, 4, 6, 999, -1, -1, -1},
      {"up 5 down 7, short block", 2, 5, 7, 11, -1, -1, -1},
  };
  for (const auto& sc : cases) {
    SCOPED_TRACE(sc.label);
    Fixture fx;
    fx.cv.klimit = sc.klimit;
    fx.cv.wexp = sc.wexp;
    fx.cv.cutoff = sc.cutoff;
    std::vector<double> x(static_cast<size_t>(sc.N));
    uint32_t seed = 3;
    for (auto& v : x) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    int64_t F = 0;
    const auto want = directStage(sc, x, F);
    CoreSstg& st = fx.cv.stage(sc.kind, 48000, sc.U, sc.M, sc.N);
    ASSERT_EQ(st.F, F);
    ASSERT_EQ(st.outlen, static_cast<int64_t>(want.size()));
    fx.cv.runst(st, x.data());
    const double* got = st.out.dbl();
    for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-12) << "output " << k;
  }
}

TEST(CoreSrcv, StagesAreCachedAndRoundRobin) {
  Fixture fx;
  std::vector<double> x(4410, 0.0);
  double rate = 0;
  int outn = 0;
  fx.cv.convt(x.data(), 4410, outn, 44100, rate, 0);  // two up-then-down stages
  EXPECT_EQ(fx.cv.builds(), 2);
  EXPECT_EQ(fx.cv.slot(0).kind, 2);
  EXPECT_EQ(fx.cv.slot(0).U, 4);
  EXPECT_EQ(fx.cv.slot(1).U, 5);
  fx.cv.convt(x.data(), 4410, outn, 44100, rate, 0);
  EXPECT_EQ(fx.cv.builds(), 2);
  fx.cv.convt(x.data(), 4410, outn, 44100, rate, 6);  // one down stage
  EXPECT_EQ(fx.cv.builds(), 3);
  EXPECT_EQ(fx.cv.slot(2).kind, 1);
  fx.cv.convt(x.data(), 4410, outn, 44100, rate, 14);  // one up stage
  EXPECT_EQ(fx.cv.slot(3).kind, 0);
  fx.cv.convt(x.data(), 4400, outn, 44100, rate, 14);  // fifth stage: slot 0 again
  EXPECT_EQ(fx.cv.slot(0).kind, 0);
  EXPECT_EQ(fx.cv.slot(0).N, 4400);
}

TEST(CoreSrcv, NoPlanAndEmptyBlocks) {
  Fixture fx;
  std::vector<double> x(10, 1.0);
  double rate = 48000;
  int outn = -1;
  EXPECT_EQ(fx.cv.convt(x.data(), 10, outn, 48000, rate, -1), x.data());
  EXPECT_EQ(outn, 10);
  EXPECT_EQ(fx.cv.convt(x.data(), 10, outn, 48000, rate, 500), x.data());
  rate = 0;
  fx.cv.convt(x.data(), -3, outn, 44100, rate, 9);
  EXPECT_EQ(outn, 0);
  EXPECT_EQ(rate, 48000);
}

TEST(CoreSrcv, ResidualStep) {
  Fixture fx;
  fx.table->clr0();
  const int n = 4800;
  auto x = testsig::sine(n, 440, 48000, 0.5);
  double rate = 0;
  int outn = 0;
  // Mode 0 with 1/1: a stage that leaves rate and signal as they are.
  fx.cv.rmode = 0;
  double* y = fx.cv.convt(x.data(), n, outn, 48000, rate, 0);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(outn, n);
  EXPECT_LT(errorDb(y, outn, 440, 48000, 0, 0.5), -80);
  // Factors with a common divisor are reduced (6/4 is 3/2): every phase
  // occurs, so the sine has no holes.
  fx.cv.ruf = 6;
  fx.cv.rdf = 4;
  y = fx.cv.convt(x.data(), n, outn, 48000, rate, 0);
  EXPECT_EQ(outn, n * 3 / 2);
  EXPECT_LT(errorDb(y, outn, 440, 72000, 1.0 / 3 / 48000, 0.5), -60);
  // Large coprime factors (160/147, 44100 to 48000 in one stage).
  auto x2 = testsig::sine(4410, 440, 44100, 0.5);
  fx.cv.ruf = 160;
  fx.cv.rdf = 147;
  y = fx.cv.convt(x2.data(), 4410, outn, 44100, rate, 0);
  EXPECT_EQ(outn, 4800);
  EXPECT_LT(errorDb(y, outn, 440, 48000, 146.0 / 160 / 44100, 0.5), -60);
  // Mode 1: the outside resampler, by the ratio.
  fx.cv.rmode = 1;
  fx.cv.ruf = 3;
  fx.cv.rdf = 2;
  y = fx.cv.convt(x.data(), n, outn, 48000, rate, 0);
  EXPECT_EQ(outn, n * 3 / 2);
  EXPECT_EQ(rate, 48000);
}

TEST(CoreSrcv, OversizedStageIsRefused) {
  Fixture fx;
  std::vector<double> x(static_cast<size_t>(CoreSrcv::kMaxSamples / 4), 0.0);
  double rate = 0;
  int outn = 0;
  const int64_t before = fx.pool->allocated();
  EXPECT_THROW(fx.cv.convt(x.data(), static_cast<int32_t>(x.size()), outn, 44100, rate, 18), CoreAnsx);  // x8
  EXPECT_EQ(fx.pool->allocated(), before);
}

}  // namespace
