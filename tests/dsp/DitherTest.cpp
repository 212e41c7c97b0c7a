#include "engine/dsp/CoreDthc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/CoreDthr.h"
#include "engine/dsp/NoiseShape.h"
#include "engine/dsp/SeedGen.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kDitherPi = 3.14159265358979323846;

CoreDthc channelDither(int type, double rate = 44100.0) {
  CoreDthc c;
  c.rate = rate;
  c.dsgns(type);
  return c;
}

// tpdf: the triangular dither value of type 1 for one generator output.
double tpdf(uint32_t u) {
  return (static_cast<double>(u & 0xFFFFu) - static_cast<double>(u >> 16)) * 1.5259021896696422e-05;
}

// bandpsd: Welch estimate (Hann window, 256-point segments, half overlap) of
// the power of `x` at the normalised frequencies `f`.
std::vector<double> bandpsd(const std::vector<double>& x, const std::vector<double>& f) {
  constexpr int L = 256;
  std::vector<double> w(L), out(f.size(), 0.0);
  for (int i = 0; i < L; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * kDitherPi * i / L);
  int segs = 0;
  for (size_t s = 0; s + L <= x.size(); s += L / 2, ++segs)
    for (size_t k = 0; k < f.size(); ++k) {
      std::complex<double> acc = 0.0;
      for (int i = 0; i < L; ++i) acc += w[i] * x[s + i] * std::polar(1.0, -2.0 * kDitherPi * f[k] * i);
      out[k] += std::norm(acc);
    }
  for (double& v : out) v /= segs;
  return out;
}

// ntf: the noise transfer of the error feedback, 1 / (1 + H(z)), with H the
// sum of the parallel sections (b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
double ntf2(const CoreDthc& c, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kDitherPi * f);
  std::complex<double> H = 0.0;
  for (const NsSect& s : c.sect) H += (s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
  return 1.0 / std::norm(1.0 + H);
}

// errorof: q - x over n samples of a low-level noise input.
std::vector<double> errorof(CoreDthc& c, int bits, int n) {
  std::vector<double> e(n);
  testsig::Lcg rng(99);
  const double step = 1.0 / (std::ldexp(1.0, bits - 1) - 0.5);
  for (int i = 0; i < n; ++i) {
    const double x = rng.uniform() * 100.0 * step;
    e[i] = c.quant(x, bits) - x;
  }
  return e;
}

}  // namespace

TEST(Dither, RoundingOnly) {
  CoreDthc c = channelDither(0);
  EXPECT_EQ(c.quant(0.0, 16), 0.0);
  EXPECT_DOUBLE_EQ(c.quant(1.0, 16), 32768.0 / 32767.5);
  const double step = 1.0 / 32767.5;
  // Exactly half a step rounds away from zero, either side.
  EXPECT_DOUBLE_EQ(c.quant(0.5 * step, 16), step);
  EXPECT_DOUBLE_EQ(c.quant(-0.5 * step, 16), -step);
  EXPECT_DOUBLE_EQ(c.quant(0.49 * step, 16), 0.0);
  EXPECT_DOUBLE_EQ(c.quant(2.6 * step, 16), 3.0 * step);
  // No generator step for rounding only.
  const uint32_t before = c.counter;
  c.quant(0.3, 16);
  EXPECT_EQ(c.counter, before);
}

// Triangular dither: the value lies within one step either side, has mean 0,
// the triangular variance 1/6, and the triangular density (a quarter of the
// values beyond half a step).
TEST(Dither, TriangularRangeAndMean) {
  CoreDthc c = channelDither(1);
  const int n = 400000;
  double sum = 0.0, sq = 0.0;
  int outer = 0;
  for (int i = 0; i < n; ++i) {
    const double d = tpdf(c.next());
    ASSERT_GE(d, -1.0);
    ASSERT_LE(d, 1.0);
    sum += d;
    sq += d * d;
    outer += std::fabs(d) > 0.5;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.005);
  EXPECT_NEAR(sq / n, 1.0 / 6.0, 0.003);
  EXPECT_NEAR(static_cast<double>(outer) / n, 0.25, 0.005);
  // The quantizer applies it: a zero input gives -1, 0 or +1 steps, all of
  // them, with the counts of the triangle (1/8, 3/4, 1/8).
  CoreDthc q = channelDither(1);
  const double step = 1.0 / 32767.5;
  int counts[3] = {};
  for (int i = 0; i < n; ++i) {
    const double v = q.quant(0.0, 16) / step;
    ASSERT_TRUE(v == -1.0 || v == 0.0 || v == 1.0) << v;
    ++counts[static_cast<int>(v) + 1];
  }
  EXPECT_NEAR(counts[0] / double(n), 0.125, 0.005);
  EXPECT_NEAR(counts[1] / double(n), 0.75, 0.005);
  EXPECT_NEAR(counts[2] / double(n), 0.125, 0.005);
}

// Type 2 dither is the difference of successive uniform values: the input
// offset by it rounds exactly as the quantizer's output shows.
TEST(Dither, HighPassedTriangularIsDifferenceOfUniforms) {
  CoreDthc c = channelDither(2);
  CoreDthc twin = c;  // same generator state
  double g = 0.0;
  const double cst = 32767.5;
  for (int i = 0; i < 10000; ++i) {
    const double x = std::sin(i * 0.01) * 0.001;
    const double gn = twin.next() * 0x1p-32;
    const double d = gn - g;
    g = gn;
    ASSERT_GT(d, -1.0);
    ASSERT_LT(d, 1.0);
    const double v = cst * x + d;
    const double want = (v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5)) / cst;
    ASSERT_EQ(c.quant(x, 16), want) << i;
  }
}

// Types 8 and 9 take the shaped path with all-zero sections: the same
// output as type 2 from the same generator state.
TEST(Dither, UnfilteredShapedTypesEqualType2) {
  for (int type : {8, 9}) {
    CoreDthc a = channelDither(2);
    CoreDthc b = channelDither(type);
    b.counter = a.counter;
    for (int i = 0; i < 5000; ++i) {
      const double x = std::sin(i * 0.37) * 0.01;
      ASSERT_EQ(a.quant(x, 12), b.quant(x, 12)) << type << " " << i;
    }
  }
}

TEST(Dither, SetupChannelsAndOff) {
  CoreDthr set;
  set.setup(2, 48000, 1, 16);
  ASSERT_EQ(set.chans.count(), 2u);
  CoreDthc& a = **set.chans.at(0);
  CoreDthc& b = **set.chans.at(1);
  EXPECT_EQ(a.rate, 48000.0);
  EXPECT_EQ(a.type, 1);
  EXPECT_NE(a.counter, b.counter);
  std::vector<double> sa(256, 0.0), sb(256, 0.0);
  set.procs(0, sa.data(), 256);
  set.procs(1, sb.data(), 256);
  EXPECT_NE(sa, sb);  // different dither sequences
  // A negative type stores the setting and leaves channels and samples alone.
  set.setup(3, 48000, -1, 8);
  EXPECT_EQ(set.chans.count(), 2u);
  EXPECT_EQ(set.bits, 8);
  std::vector<double> s = {0.123456, -0.5};
  set.procs(0, s.data(), 2);
  EXPECT_EQ(s[0], 0.123456);
  EXPECT_EQ(s[1], -0.5);
  // A channel index outside the set is ignored.
  set.setup(1, 48000, 0, 8);
  set.procs(5, s.data(), 2);
  EXPECT_EQ(s[0], 0.123456);
}

// The shaped error follows the designed curve: its spectrum equals the
// unshaped (type 2) error's spectrum times the noise transfer 1 / |1 + H|^2
// of the fitted parallel sections, within 1.5 dB, across the band.
TEST(Dither, ShapedErrorSpectrumFollowsDesign) {
  const int n = 1 << 17;
  const std::vector<double> f = {0.01, 0.03, 0.06, 0.1, 0.14, 0.19, 0.25, 0.3, 0.35, 0.4, 0.45, 0.48};
  CoreDthc plain = channelDither(2);
  const std::vector<double> ref = bandpsd(errorof(plain, 16, n), f);
  for (int type = 3; type <= 7; ++type) {
    CoreDthc c = channelDither(type);
    const std::vector<double> e = errorof(c, 16, n);
    const std::vector<double> got = bandpsd(e, f);
    for (size_t k = 0; k < f.size(); ++k) {
      const double wantdb = 10.0 * std::log10(ref[k] * ntf2(c, f[k]));
      EXPECT_NEAR(10.0 * std::log10(got[k]), wantdb, 1.5) << "type " << type << " f " << f[k];
    }
    // And the shaping is real: the curve spans more than 10 dB.
    double lo = 1e9, hi = -1e9;
    for (double fk : f) {
      lo = std::min(lo, 10 * std::log10(ntf2(c, fk)));
      hi = std::max(hi, 10 * std::log10(ntf2(c, fk)));
    }
    EXPECT_GT(hi - lo, 10.0) << type;
  }
}

// The design reproduces the cascade: the parallel sections' impulse response
// matches the cascade's taps 2..17 that it was fitted to, closely.
TEST(Dither, ParallelFitFollowsCascade) {
  NsSect casc[4];
  double v[4];
  const double sh[4][3] = {{1000, 12.0, 0.707}, {15000, -12.0, 0.5176}, {15000, -12.0, 0.7071}, {15000, -12.0, 1.9319}};
  for (int k = 0; k < 4; ++k) {
    nsshlf(sh[k][0] / 44100.0, sh[k][1], sh[k][2], v);
    casc[k] = NsSect{v[2], v[3], v[0], v[1]};
  }
  NsSect par[4];
  for (int k = 0; k < 4; ++k) par[k] = casc[k];
  polyexpd(par);
  // Impulse responses of both forms.
  auto cascimp = [&](int t) {
    std::vector<double> h(t);
    double z1[4] = {}, z2[4] = {};
    for (int i = 0; i < t; ++i) {
      double x = i == 0 ? 1.0 : 0.0;
      for (int k = 0; k < 4; ++k) {
        const double y = x + z1[k];
        z1[k] = casc[k].b1 * x + z2[k] - casc[k].a1 * y;
        z2[k] = casc[k].b2 * x - casc[k].a2 * y;
        x = y;
      }
      h[i] = x;
    }
    return h;
  };
  const std::vector<double> h = cascimp(18);
  double err = 0.0, energy = 0.0;
  std::vector<double> p(18, 0.0);
  for (int k = 0; k < 4; ++k) {
    double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (int t = 0; t < 18; ++t) {
      const double x = t == 0 ? 1.0 : 0.0;
      const double y = par[k].b1 * x1 + par[k].b2 * x2 - par[k].a1 * y1 - par[k].a2 * y2;
      p[t] += y;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
    }
  }
  for (int t = 2; t < 18; ++t) {
    err += (p[t] - h[t]) * (p[t] - h[t]);
    energy += h[t] * h[t];
  }
  EXPECT_LT(err, 1e-3 * energy);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(par[k].a1, casc[k].a1);
    EXPECT_EQ(par[k].a2, casc[k].a2);
  }
}

TEST(Dither, Trisolv8SolvesSymmetricSystem) {
  double G[8][8], r[8], x[8], want[8];
  for (int i = 0; i < 8; ++i) want[i] = i - 3.5;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) G[i][j] = (i == j ? 10.0 : 1.0 / (1 + i + j));
  for (int i = 0; i < 8; ++i) {
    r[i] = 0.0;
    for (int j = 0; j < 8; ++j) r[i] += G[i][j] * want[j];
  }
  trisolv8(G, r, x);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(x[i], want[i], 1e-12);
}

TEST(Dither, RseedClearsStateAndReseeds) {
  CoreDthc c = channelDither(5);
  for (int i = 0; i < 100; ++i) c.quant(0.1 * std::sin(i), 16);
  const uint32_t before = c.counter;
  c.rseed();
  EXPECT_EQ(c.g, 0.0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c.y[k], 0.0);
    EXPECT_EQ(c.z[k], 0.0);
  }
  EXPECT_NE(c.counter, before);
}

TEST(SeedGen, Triple32KnownValues) {
  EXPECT_EQ(triple32(0u), 0u);
  // Bijective mixing: nearby inputs give far-apart outputs.
  EXPECT_NE(triple32(1u), triple32(2u));
  EXPECT_GT(__builtin_popcount(triple32(1u) ^ triple32(2u)), 8);
}
