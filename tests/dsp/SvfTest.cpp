#include "engine/dsp/CoreSvfz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/FastMath.h"
#include "tests/support/NaiveRef.h"

namespace {

constexpr double kFs = 48000.0;

// Analogue prototype responses at the prewarped frequency ratio:
// low 1/D, band s/D, high s^2/D with D = s^2 + s/Q + 1.
struct Want {
  std::complex<double> lp, bp, hp;
};
Want analytic(double f, double fc, double q) {
  const double w = std::tan(naive::kPi * f / kFs) / std::tan(naive::kPi * fc / kFs);
  const std::complex<double> s(0.0, w);
  const std::complex<double> D = s * s + s / q + 1.0;
  return {1.0 / D, s / D, s * s / D};
}

// svfAt: a filter settled at cutoff fc and Q with output gains (input, low,
// band, high), all applied at once.
CoreSvfz svfAt(double fc, double q, float g0, float g1, float g2, float g3) {
  CoreSvfz f;
  f.T = f.fc = f.ft = f.p = static_cast<float>(fc);
  f.Qt = f.Q = static_cast<float>(q);
  f.setsr(static_cast<float>(kFs));
  const float g[4] = {g0, g1, g2, g3};
  for (int i = 0; i < 4; ++i) {
    f.G[i].target = g[i];
    f.G[i].tau = 0.0f;  // immediate
  }
  return f;
}

double measure(CoreSvfz& f, double freq) {
  CoreSvfz::State st;
  return naive::sineAmplitude(
      [&](double x) {
        double y;
        f.procs(st, &x, &y, 1);
        return y;
      },
      freq / kFs);
}

}  // namespace

// The settled outputs follow the analytic low-, band- and high-pass
// responses of the prototype, within the fast tangent's accuracy (its
// small cutoff error moves the steep skirts by up to 2 %).
TEST(Svf, OutputsMatchAnalyticResponses) {
  struct Case {
    const char* what;
    float g1, g2, g3;
    std::complex<double> Want::*resp;
  };
  const Case cases[] = {{"low-pass", 1, 0, 0, &Want::lp}, {"band-pass", 0, -1, 0, &Want::bp},
                        {"high-pass", 0, 0, 1, &Want::hp}};
  for (const Case& c : cases)
    for (double fc : {300.0, 2500.0, 9000.0})
      for (double q : {0.7071, 3.0})
        for (double f : {0.25 * fc, fc, 3.0 * fc}) {
          CoreSvfz svf = svfAt(fc, q, 0, c.g1, c.g2, c.g3);
          const double want = std::abs(analytic(f, fc, q).*c.resp);
          EXPECT_NEAR(measure(svf, f), want, 0.025 * want + 1e-4)
              << c.what << " fc " << fc << " Q " << q << " f " << f;
        }
}

TEST(Svf, DefaultGainsPassInput) {
  CoreSvfz f;
  f.setsr(48000.0f);
  CoreSvfz::State st;
  std::vector<double> x(64), y(64);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3 * i) + 0.1 * i;
  f.procs(st, x.data(), y.data(), 64);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(y[i], x[i]);
  // In place works too.
  f.procs(st, x.data(), x.data(), 64);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(x[i], y[i]);
}

// A gain with a time constant below 1e-9 s jumps on the next sample; a
// longer one glides towards its target.
TEST(Svf, GainSmoothers) {
  CoreSvfz f = svfAt(1000, 0.7071, 1, 0, 0, 0);
  CoreSvfz::State st;
  double x = 1.0, y;
  f.procs(st, &x, &y, 1);
  f.G[0].target = 0.5f;
  f.procs(st, &x, &y, 1);
  EXPECT_DOUBLE_EQ(y, 0.5);
  f.G[0].tau = 0.01f;
  f.G[0].target = 0.0f;
  f.procs(st, &x, &y, 1);
  EXPECT_GT(y, 0.45);
  EXPECT_LT(y, 0.5);
  for (int i = 0; i < 4800; ++i) f.procs(st, &x, &y, 1);  // 10 time constants
  EXPECT_LT(y, 0.5 * std::exp(-9.0));
}

// Bell parameters: mode 1 (bandwidth) gives Q = sqrt(A w)/(w - 1) with
// w = 2^bw and a band-pass gain target of -(A - 1)/Q, so gain 1 gives 0 for
// any bandwidth; mode 0 takes the Q parameter.
TEST(Svf, BellTargets) {
  for (float bw : {0.5f, 1.0f, 2.0f}) {
    CoreSvfz f;
    f.setsr(48000.0f);
    f.bellmode = 1;
    f.A = 1.0f;
    f.bw = bw;
    f.bellflags = CoreSvfz::kBellGain | CoreSvfz::kBellBw;
    f.setbw();
    EXPECT_EQ(f.G[2].target, 0.0f) << bw;
    EXPECT_EQ(f.bellflags, 0);
    f.A = 2.0f;
    f.bellflags = CoreSvfz::kBellGain;
    f.setbw();
    const double w = std::pow(2.0, bw);
    const double q = std::sqrt(2.0 * w) / (w - 1.0);
    EXPECT_NEAR(f.Qt, q, 3e-3 * q);
    EXPECT_NEAR(f.G[2].target, -1.0 / q, 3e-3 / q);
  }
  CoreSvfz f;
  f.bellmode = 0;
  f.A = 3.0f;
  f.Qp = 2.0f;
  f.bellflags = CoreSvfz::kBellQ;
  f.setbw();
  EXPECT_EQ(f.Qt, 2.0f);
  EXPECT_NEAR(f.G[2].target, -1.0, 1e-4);
}

// A bell built from the band-pass output peaks at the gain A at the cutoff.
TEST(Svf, BellPeakGain) {
  CoreSvfz f = svfAt(2000, 1.5, 1, 0, 0, 0);
  f.bellmode = 0;
  f.A = 2.0f;
  f.Qp = 1.5f;
  f.bellflags = CoreSvfz::kBellGain | CoreSvfz::kBellQ;
  EXPECT_NEAR(measure(f, 2000.0), 2.0, 0.02);
}

// A cutoff change glides: the cutoff moves monotonically by shrinking steps
// (no jump), the output has no step larger than the steady-state signal's
// own largest step, and the filter ends at the new analytic response.
TEST(Svf, CutoffGlidesWithoutZipperSteps) {
  CoreSvfz f = svfAt(500, 0.7071, 0, 1, 0, 0);
  f.t = 30.0f;
  f.setsr(static_cast<float>(kFs));
  CoreSvfz::State st;
  const double freq = 1000.0;
  auto in = [&](int n) { return std::sin(2.0 * naive::kPi * freq / kFs * n); };
  double prev = 0.0, maxstep = 0.0;
  int n = 0;
  for (; n < 20000; ++n) {
    double x = in(n), y;
    f.procs(st, &x, &y, 1);
    if (n > 10000) maxstep = std::max(maxstep, std::fabs(y - prev));
    prev = y;
  }
  f.T = 4000.0f;
  f.p = 4000.0f;
  float lastfc = f.fc, laststep = 1e9f;
  double glidestep = 0.0;
  for (int k = 0; k < 48000; ++k, ++n) {
    double x = in(n), y;
    f.procs(st, &x, &y, 1);
    const float step = f.fc - lastfc;
    ASSERT_GE(step, 0.0f) << k;
    if (f.fc < f.T) {
      ASSERT_LE(step, laststep * 1.0001f + 1e-3f) << k;
    }
    laststep = step;
    lastfc = f.fc;
    glidestep = std::max(glidestep, std::fabs(y - prev));
    prev = y;
  }
  EXPECT_EQ(f.fc, 4000.0f);
  // The output grows from |H(500)| to |H(4000)| at 1 kHz; its largest step
  // stays within that of the louder steady state.
  const double louder = maxstep * std::abs(analytic(freq, 4000, 0.7071).lp) / std::abs(analytic(freq, 500, 0.7071).lp);
  EXPECT_LE(glidestep, louder * 1.02);
  EXPECT_NEAR(measure(f, freq), std::abs(analytic(freq, 4000, 0.7071).lp), 0.01);
}

TEST(Svf, StatesNeverHoldDenormals) {
  CoreSvfz f = svfAt(50, 8.0, 0, 1, 0, 0);
  CoreSvfz::State st;
  double x = 1.0, y;
  f.procs(st, &x, &y, 1);
  x = 0.0;
  for (int n = 0; n < 2000000; ++n) {
    f.procs(st, &x, &y, 1);
    ASSERT_TRUE(st.l == 0.0 || std::fpclassify(st.l) == FP_NORMAL);
    ASSERT_TRUE(st.b == 0.0 || std::fpclassify(st.b) == FP_NORMAL);
    ASSERT_TRUE(st.h == 0.0 || std::fpclassify(st.h) == FP_NORMAL);
  }
}

// The fast approximations stay close to the library functions.
TEST(FastMath, Accuracy) {
  for (float x = -10.0f; x < 10.0f; x += 0.37f) EXPECT_NEAR(fastexp2(x), std::exp2(x), 1e-3 * std::exp2(x)) << x;
  EXPECT_EQ(fastexp2(-127.0f), 0.0f);
  for (float t = -2.0f; t < 2.0f; t += 0.013f)
    EXPECT_NEAR(fastsin(t), std::sin(2.0 * naive::kPi * t), 0.012) << t;  // a cubic: about 1 %
  for (float y : {0.001f, 0.3f, 1.0f, 7.5f, 1234.0f}) {
    EXPECT_NEAR(fastrcp(y), 1.0f / y, 5e-5f / y) << y;
    EXPECT_NEAR(fastsqrt(y), std::sqrt(y), 1e-4f * std::sqrt(y)) << y;
  }
}
