/*
 * Compares the asmbridge_ convolution, mixing, complex multiply, denormal and fade routines with
 * plain scalar versions of the same arithmetic. The convolution routines share one ring layout: 3u
 * doubles, a position p from u to 2u-1, and values mirrored u slots apart so a kernel-length run
 * from p needs no wrap. In the streaming tests, routine and reference each keep their own ring, so
 * a wrong value left behind shows up in later samples. Refused arguments must return -1 and leave
 * the data as it was.
 */
#include "kernels/TvAsBr01/TvAsBr01.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/Signals.h"

namespace {

// Comparing bytes tells -0.0 from 0.0, which == would not. The empty check keeps memcmp away from
// data() of an empty vector, which may be null.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Scalar references, written the plain way, one statement per step of the
// routines' definitions.

// Direct convolution of one sample into a mirrored ring; output read at p.
double refDirect(double x, const double* kernel, double* ring, int u, int p) {
  // Slot p + i gathers the output due i samples from now, and its copy u lower serves after the
  // position wraps. With u = 4 and p = 5, i = 3 writes slots 8 and 4; slot 4 is where p lands
  // after 7.
  for (int i = u - 1; i >= 0; --i) {
    const double v = kernel[i] * x + ring[p + i];
    ring[p + i] = v;
    ring[p + i - u] = v;
  }
  // The slot is read before it is cleared. Both copies must go to zero, because the next sample's
  // last kernel tap adds into this same place, one turn on.
  const double out = ring[p];
  ring[p] = 0;
  ring[p + u] = 0;
  return out;
}

void refAddOnly(double x, const double* kernel, double* ring, int u, int p) {
  for (int i = 0; i < u; ++i) {
    ring[p + i] += x * kernel[i];
    // The lower slot is overwritten, not added to, so whatever it held before is lost. The test's
    // noise-filled ring makes that difference visible.
    ring[p + i - u] = ring[p + i];
  }
}

// The second sample starts one slot later, hence kernel[i - 1]. With u = 4 and p = 4, x0 reaches
// slots 4 to 7 and x1 slots 5 to 8. Slot 8 mirrors slot 4, so x1's last tap can be added only
// after out[0] has been read and both copies cleared.
void refTwo(const double* in, double* out, const double* kernel, double* ring, int u, int p) {
  const double x0 = in[0], x1 = in[1];
  for (int i = 0; i < u; ++i) {
    const double km1 = i == 0 ? 0.0 : kernel[i - 1];
    const double v = ring[p + i] + x0 * kernel[i] + x1 * km1;
    ring[p + i] = v;
    ring[p + i - u] = v;
  }
  out[0] = ring[p];
  ring[p] = 0;
  ring[p + u] = 0;
  const double v = ring[p + u] + x1 * kernel[u - 1];
  ring[p + u] = v;
  ring[p] = v;
  out[1] = ring[p + 1];
  ring[p + 1] = 0;
  ring[p + 1 + u] = 0;
}

// Ring units the engine uses (multiples of 4) plus odd sizes that exercise
// the vector loops' remainders.
const int kUnits[] = {1, 3, 4, 8, 12, 13, 64, 100};

}  // namespace

// Runs a stereo signal through the one-sample routines for three ring turns,
// advancing and wrapping the position as the kernel player does, against the
// reference on its own rings: outputs and both rings equal bit for bit.
TEST(TvAsBr01, OneSampleRoutinesMatchTheReference) {
  for (auto fn : {asmbridge_cnvs1, asmbridge_cnvs5}) {
    for (int u : kUnits) {
      SCOPED_TRACE(u);
      // Different seeds for left and right let a routine that mixes up its channels fail.
      const auto kl = testsig::noise(u, 1), kr = testsig::noise(u, 2);
      auto inl = testsig::noise(3 * u, 3), inr = testsig::noise(3 * u, 4);
      std::vector<double> rl(3 * u, 0.0), rr(3 * u, 0.0), refL = rl, refR = rr;
      int p = u;
      for (int t = 0; t < 3 * u; ++t) {
        if (p >= 2 * u) p = u;
        double ol = 0, or_ = 0;
        ASSERT_EQ(fn(&inl[t], &inr[t], &ol, &or_, kl.data(), kr.data(), rl.data(), rr.data(), u, p, nullptr), 0);
        const double wl = refDirect(inl[t], kl.data(), refL.data(), u, p);
        const double wr = refDirect(inr[t], kr.data(), refR.data(), u, p);
        ASSERT_EQ(ol, wl) << t;
        ASSERT_EQ(or_, wr) << t;
        ++p;
      }
      EXPECT_TRUE(sameBits(rl, refL));
      EXPECT_TRUE(sameBits(rr, refR));
    }
  }
}

// The routine really convolves: an input stream through the ring gives the
// linear convolution with the kernel.
TEST(TvAsBr01, OneSampleRoutineComputesLinearConvolution) {
  const int u = 8;
  const auto k = testsig::noise(u, 5);
  const auto x = testsig::noise(40, 6);
  std::vector<double> rl(3 * u, 0.0), rr(3 * u, 0.0);
  int p = u;
  for (size_t t = 0; t < x.size(); ++t) {
    if (p >= 2 * u) p = u;
    double in = x[t], zero = 0, out = 0, outR = 0;
    asmbridge_cnvs1(&in, &zero, &out, &outR, k.data(), k.data(), rl.data(), rr.data(), u, p, nullptr);
    double want = 0;
    // Input before the start counts as zero, so early sums are short: t = 2 adds k[0]x[2] +
    // k[1]x[1] + k[2]x[0].
    for (int i = 0; i < u && i <= static_cast<int>(t); ++i) want += k[i] * x[t - i];
    // A tolerance is needed here because the ring adds the products in another order than this
    // sum.
    EXPECT_NEAR(out, want, 1e-12) << t;
    ++p;
  }
}

TEST(TvAsBr01, MonoAddMatchesTheReference) {
  for (int u : kUnits) {
    SCOPED_TRACE(u);
    const auto k = testsig::noise(u, 7);
    for (int p = u; p < 2 * u; ++p) {
      auto ring = testsig::noise(3 * u, 8 + p), ref = ring;
      const double x = 0.375 + p;
      ASSERT_EQ(asmbridge_cnvm4(u, p, &x, k.data(), ring.data()), 0);
      refAddOnly(x, k.data(), ref.data(), u, p);
      ASSERT_TRUE(sameBits(ring, ref)) << p;
    }
  }
}

TEST(TvAsBr01, TwoSampleRoutinesMatchTheReference) {
  EXPECT_EQ(asmbridge_issm2(), 1);
  for (auto fn : {asmbridge_cnvm2, asmbridge_cnvm6}) {
    // Even sizes only: p moves by 2 and so stops at 2u - 2, where clearing p + 1 + u hits the last
    // slot, 3u - 1. An odd u could bring p to 2u - 1 and run past the ring.
    for (int u : {2, 4, 8, 12, 64, 100}) {
      SCOPED_TRACE(u);
      const auto k = testsig::noise(u, 9);
      const auto in = testsig::noise(4 * u, 10);
      std::vector<double> ring(3 * u, 0.0), ref = ring;
      int p = u;
      for (int t = 0; t + 1 < 4 * u; t += 2) {
        if (p >= 2 * u) p = u;
        double out[2], want[2];
        ASSERT_EQ(fn(&in[t], out, k.data(), ring.data(), u, p), 0);
        refTwo(&in[t], want, k.data(), ref.data(), u, p);
        ASSERT_EQ(out[0], want[0]) << t;
        ASSERT_EQ(out[1], want[1]) << t;
        ASSERT_TRUE(sameBits(ring, ref)) << t;
        p += 2;
      }
    }
  }
}

TEST(TvAsBr01, RingRoutinesRefuseBadPositions) {
  const int u = 4;
  // A ring of ones, not zeros, so that even a stray clearing write would show in the final
  // comparison.
  std::vector<double> ring(3 * u, 1.0), k(u, 1.0);
  const auto before = ring;
  double x[2] = {1, 1}, out[2] = {0, 0}, o = 0;
  EXPECT_EQ(asmbridge_cnvm4(u, u - 1, x, k.data(), ring.data()), -1);
  EXPECT_EQ(asmbridge_cnvm4(u, 2 * u, x, k.data(), ring.data()), -1);
  EXPECT_EQ(asmbridge_cnvm4(0, 0, x, k.data(), ring.data()), -1);
  EXPECT_EQ(asmbridge_cnvm2(x, out, k.data(), ring.data(), u, 2 * u - 1), -1);  // would touch 3u
  EXPECT_EQ(asmbridge_cnvm2(x, out, nullptr, ring.data(), u, u), -1);
  EXPECT_EQ(asmbridge_cnvs1(x, x, &o, &o, k.data(), k.data(), ring.data(), nullptr, u, u, nullptr), -1);
  EXPECT_TRUE(sameBits(ring, before));
}

TEST(TvAsBr01, MixersMatchTheReference) {
  // For n = 0 the channel pointers may be null, and the mixers must still return 0.
  for (int n : {0, 1, 5, 64, 1023}) {
    SCOPED_TRACE(n);
    const auto a0 = testsig::noise(n, 11), a1 = testsig::noise(n, 12);
    const auto b0 = testsig::noise(n, 13), b1 = testsig::noise(n, 14);

    auto o0 = a0, o1 = a1;
    double *p0 = o0.data(), *p1 = o1.data();
    ASSERT_EQ(asmbridge_mixr1(n, &p0, &p1, 0.7), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(o0[i], a0[i] * 0.7);
      ASSERT_EQ(o1[i], a1[i] * 0.7);
    }

    // p0 and p1 were taken once and are used again after each refill, so these copies must keep
    // the size at n; a reallocation would leave them dangling.
    o0 = a0, o1 = a1;
    auto i0 = b0, i1 = b1;
    double *q0 = i0.data(), *q1 = i1.data();
    ASSERT_EQ(asmbridge_mixr2(n, &p0, &p1, &q0, &q1, -0.3), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(o0[i], a0[i] + -0.3 * b0[i]);
      ASSERT_EQ(o1[i], a1[i] + -0.3 * b1[i]);
    }

    // a and d feed output 0, b and c feed output 1. An input of 1 on channel 0 alone adds 0.9 to
    // output 0 and 0.2 to output 1.
    const double a = 0.9, b = 0.2, c = -0.4, d = 0.6;
    o0 = a0, o1 = a1;
    ASSERT_EQ(asmbridge_mixr3(n, &p0, &p1, &q0, &q1, a, b, c, d), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(o0[i], a0[i] + (a * b0[i] + d * b1[i]));
      ASSERT_EQ(o1[i], a1[i] + (b * b0[i] + c * b1[i]));
    }
    // In place (outputs are the inputs): every input sample is read first.
    o0 = a0, o1 = a1;
    ASSERT_EQ(asmbridge_mixr3(n, &p0, &p1, &p0, &p1, a, b, c, d), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(o0[i], a0[i] + (a * a0[i] + d * a1[i]));
      ASSERT_EQ(o1[i], a1[i] + (b * a0[i] + c * a1[i]));
    }
  }
  double* none = nullptr;
  double v = 1;
  double* pv = &v;
  // The second channel is valid here, yet v must stay 1: the arguments have to be checked before
  // either channel is scaled.
  EXPECT_EQ(asmbridge_mixr1(1, &none, &pv, 2.0), -1);
  EXPECT_EQ(asmbridge_mixr2(1, &pv, &pv, nullptr, &pv, 2.0), -1);
  EXPECT_EQ(asmbridge_mixr1(-1, &pv, &pv, 2.0), -1);
  EXPECT_EQ(v, 1.0);
}

TEST(TvAsBr01, ComplexMultiplyAccumulateMatchesTheReference) {
  for (int n : {0, 1, 7, 256}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(15);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> a(2 * n), b(2 * n), acc(2 * n);
    for (auto* v : {&a, &b, &acc})
      for (auto& x : *v) x = d(rng);
    auto want = acc;
    for (int k = 0; k < n; ++k) {
      // Values are interleaved as real, imaginary. For a = 1 + 2i and b = 3 + 4i this adds 3 - 8 =
      // -5 and then 4 + 6 = 10.
      want[2 * k] += a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
      want[2 * k + 1] += a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    }
    ASSERT_EQ(asmbridge_maacf(n, a.data(), b.data(), acc.data()), 0);
    for (size_t i = 0; i < acc.size(); ++i) ASSERT_EQ(acc[i], want[i]) << i;
  }
}

TEST(TvAsBr01, DenormalFlushClearsExactlyZeroExponentValues) {
  std::vector<double> v = {1e-310, -1e-310, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -0.0, 0.0,
                           1.0,    -2.5,    INFINITY, -INFINITY, std::nan(""), 5e-324, 3e-308};
  std::vector<double> want = v;
  for (auto& x : want) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // A zero exponent field means zero or subnormal, so -0.0 turns into +0.0 as well, while
    // DBL_MIN, with exponent field 1, stays.
    if ((bits & 0x7FF0000000000000ULL) == 0) x = 0.0;
  }
  v.push_back(1e-310);  // past n: untouched
  // Taken after push_back, which may move the vector's storage.
  double* p = v.data();
  ASSERT_EQ(asmbridge_kllad(static_cast<int32_t>(want.size()), &p), 0);
  for (size_t i = 0; i < want.size(); ++i) {
    // Bits are compared because NaN never equals itself and == would accept -0.0 for 0.0.
    uint64_t got, exp;
    std::memcpy(&got, &v[i], sizeof got);
    std::memcpy(&exp, &want[i], sizeof exp);
    EXPECT_EQ(got, exp) << i;
  }
  EXPECT_EQ(v.back(), 1e-310);
}

TEST(TvAsBr01, FadeOutMultipliesTheLastSamples) {
  struct Case {
    int a, e;
  };
  // Normal, whole-length, longer than the signal (the part before 0 is
  // skipped), and empty fades.
  for (const Case c : {Case{10, 4}, Case{10, 10}, Case{3, 6}, Case{10, 0}, Case{0, 4}}) {
    SCOPED_TRACE(c.e);
    const auto l0 = testsig::noise(12, 16), r0 = testsig::noise(12, 17);
    const auto table = testsig::noise(12, 18);
    auto l = l0, r = r0, wl = l0, wr = r0;
    for (int j = 0; j < c.e; ++j) {
      // The table is lined up with the end of the signal. With a = 3 and e = 6, j = 0 to 2 fall
      // before the start, and sample 0 is multiplied by table[3].
      const int i = c.a - c.e + j;
      if (i < 0) continue;
      wl[i] *= table[j];
      wr[i] *= table[j];
    }
    ASSERT_EQ(asmbridge_mkefo(c.a, c.e, l.data(), r.data(), table.data()), 0);
    EXPECT_TRUE(sameBits(l, wl));
    EXPECT_TRUE(sameBits(r, wr));
  }
}
