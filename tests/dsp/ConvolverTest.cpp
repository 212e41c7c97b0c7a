/*
 * Compares two partitioned convolvers, CoreScnp and CoreScnf, with a reference convolution from
 * NaiveRef.h, using generated noise or sparse signals as kernels and input. Each convolver takes
 * its sizes at construction, gets its kernel through setkn and then processes audio; calls made
 * before setkn must leave the output alone. The procd calls replace the output buffer, while the
 * procm and procs pair splits input from output so that several convolvers can add into one
 * buffer. Other tests pin down refused sizes and call lengths, and what clear keeps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/dsp/CoreScnf.h"
#include "engine/dsp/CoreScnp.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"

using naive::conv;
using naive::relerr;

namespace {

// Each call creates a separate pool, so convolvers share one only when a test keeps the handle and
// passes it on, as the power chain test does.
CoreHndl<CorePool> newPoolConvolver() { return CoreHndl<CorePool>(new CorePool()); }

TEST(CoreScnp, ConvolvesBlocksWithZeroLatencyAndCutsLongKernels) {
  int32_t H = -1;
  CoreScnp c(newPoolConvolver(), 128, &H);
  EXPECT_EQ(H, 128);
  const auto k = testsig::noise(200, 1);  // cut to 128
  const auto x = testsig::noise(128 * 12, 2);
  // The fill of 9.0 serves twice: it shows that the call before setkn writes nothing, and that
  // later calls overwrite, because a leftover 9 would spoil the comparison.
  std::vector<double> y(x.size(), 9.0);
  c.procd(x.data(), y.data(), 128, 0);  // not loaded: untouched
  EXPECT_EQ(y[0], 9.0);
  c.setkn(k.data(), 0);
  for (size_t at = 0; at < x.size(); at += 128) c.procd(x.data() + at, y.data() + at, 128, 0);
  EXPECT_LE(relerr(y, conv(x, std::vector<double>(k.begin(), k.begin() + 128))), 1e-9);
  // A unit impulse as kernel must return the input within the same call, which proves there is no
  // block of delay.
  std::vector<double> impulse(128, 0.0);
  impulse[0] = 1.0;
  CoreScnp id(newPoolConvolver(), 64);
  id.setkn(impulse.data(), 0);
  std::vector<double> z(64);
  id.procd(x.data(), z.data(), 64, 0);
  for (int32_t i = 0; i < 64; ++i) EXPECT_NEAR(z[static_cast<size_t>(i)], x[static_cast<size_t>(i)], 1e-12);
}

// Any kernel length B >= 1 works: the block is B rounded up to a power of
// two (at least 2) and the kernel is cut to B samples.
TEST(CoreScnp, AnyKernelLengthRunsInItsPowerOfTwoBlock) {
  struct Case {
    const char* label;
    int32_t B, H;
  } cases[] = {{"one tap", 1, 2}, {"three taps", 3, 4}, {"hundred", 100, 128}, {"power of two", 256, 256}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    int32_t H = -1;
    CoreScnp c(newPoolConvolver(), t.B, &H);
    ASSERT_EQ(H, t.H);
    ASSERT_TRUE(c.usable());
    // setkn receives only a pointer, so the length comes from the constructor. With B = 3 the
    // kernel holds 10 values, and the reference uses just the first 3; using a fourth tap would
    // break the match.
    const auto k = testsig::noise(static_cast<size_t>(t.B) + 7, 3);  // cut to B
    const auto x = testsig::noise(static_cast<size_t>(H) * 9, 4);
    std::vector<double> y(x.size(), 0.0);
    c.setkn(k.data(), 0);
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(H)) c.procd(x.data() + at, y.data() + at, H, 0);
    EXPECT_LE(relerr(y, conv(x, std::vector<double>(k.begin(), k.begin() + t.B))), 1e-9);
  }
}

// A refused size reports a block of 0 through H, and both setkn and procd then do nothing.
TEST(CoreScnp, RefusesBlocksBelowOneAndCallsOfAnotherLength) {
  for (int32_t B : {0, -4}) {
    int32_t H = -1;
    CoreScnp c(newPoolConvolver(), B, &H);
    EXPECT_FALSE(c.usable()) << B;
    EXPECT_EQ(H, 0);
    std::vector<double> k(256, 1.0), x(256, 1.0), y(256, 7.0);
    c.setkn(k.data(), 0);
    c.procd(x.data(), y.data(), 128, 0);
    EXPECT_EQ(y[0], 7.0);
  }
  CoreScnp c(newPoolConvolver(), 64);
  std::vector<double> k(64, 1.0), x(256, 1.0), y(256, 7.0);
  c.setkn(k.data(), 0);
  c.procd(x.data(), y.data(), 100, 0);  // wrong length: nothing read or written
  EXPECT_EQ(c.refusals(), 1);
  for (double v : y) ASSERT_EQ(v, 7.0);
}

TEST(CoreScnf, MatchesNaiveConvolution) {
  struct Case {
    const char* label;
    int32_t K, a, maxbuf, growth;
    bool zl;
    int32_t pattern;
  } cases[] = {
      {"zero latency random calls", 3000, 64, 1024, 4, true, 2},
      {"zero latency single samples", 500, 32, 256, 2, true, 1},
      {"blocks", 5000, 128, 2048, 4, false, 0},
      {"short kernel blocks", 50, 128, 0, 2, false, 0},
      {"long kernel", 200000, 1024, 16384, 4, false, 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.label);
    CoreScnf c(newPoolConvolver(), cs.K, cs.a, cs.maxbuf, cs.growth, cs.zl);
    EXPECT_EQ(c.ltncy(), cs.K);
    const auto k = testsig::noise(cs.K, 3);
    // The input outlasts the kernel by 12 blocks, so the whole kernel takes part in the result.
    const auto x = testsig::sparse(cs.K + 3 * cs.a * 4, 400, 20, 4);
    std::vector<double> y(x.size(), 0.0);
    std::vector<double> before(16, 5.0);
    c.procd(x.data(), before.data(), 16, 0);  // not loaded: no effect
    EXPECT_EQ(before[0], 5.0);
    c.setkn(k.data(), 0);
    int64_t at = 0;
    // The total is rounded down to whole blocks: for K = 5000 and a = 128, 6536 samples become 51
    // * 128 = 6528. The comparison below therefore covers only the samples consumed.
    for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()) / cs.a * cs.a, cs.pattern, cs.a, 6)) {
      c.procd(x.data() + at, y.data() + at, n, 0);
      at += n;
    }
    y.resize(static_cast<size_t>(at));
    EXPECT_LE(relerr(y, conv(std::vector<double>(x.begin(), x.begin() + at), k)), 1e-9);
  }
}

// Unlike CoreScnp, which leaves the output alone on a wrong length, a refused call here writes
// zeros over the n samples asked for and nothing beyond.
TEST(CoreScnf, BlockCallsNeverTouchMoreThanN) {
  CoreScnf c(newPoolConvolver(), 300, 128, 0, 2, false);
  std::vector<double> k(300, 0.5);
  c.setkn(k.data(), 0);
  std::vector<double> x(128, 1.0), y(128, 3.0);
  c.procd(x.data(), y.data(), 50, 0);  // not whole blocks: refused, 50 zeros
  EXPECT_EQ(c.refusals(), 1);
  for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(y[static_cast<size_t>(i)], 0.0);
  for (int32_t i = 50; i < 128; ++i) ASSERT_EQ(y[static_cast<size_t>(i)], 3.0);
  CoreScnf odd(newPoolConvolver(), 300, 100, 0, 2, false);  // not a power of two without zero latency
  EXPECT_FALSE(odd.usable());
}

TEST(CoreScnf, PowerChainSumsVolterraTerms) {
  const int32_t K = 400, a = 64;
  auto pool = newPoolConvolver();
  CoreScnf c1(pool, K, a, 0, 2, true), c2(pool, K, a, 0, 2, true), c3(pool, K, a, 0, 2, true);
  CoreScnf small(pool, K, 32, 0, 2, true);
  c3.setch(0, &small, false);
  EXPECT_EQ(c3.source(), nullptr);  // a source of a smaller block is not used
  c1.setch(0, nullptr, true);
  c2.setch(0, &c1, false);  // x * x
  c3.setch(2, nullptr, false);  // x^3
  const auto k1 = testsig::noise(K, 7), k2 = testsig::noise(K, 8), k3 = testsig::noise(K, 9);
  c1.setkn(k1.data(), 0);
  c2.setkn(k2.data(), 0);
  c3.setkn(k3.data(), 0);
  const auto x = testsig::noise(2000, 10);
  std::vector<double> y(x.size());
  // 2000 samples make 31 calls of 64 and a last one of 16, so the chain also runs on a partial
  // block. c1 takes its input before c2, which names it as source.
  for (size_t at = 0; at < x.size(); at += a) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(a, x.size() - at));
    c1.procm(x.data() + at, n);
    c2.procm(x.data() + at, n);
    c3.procm(x.data() + at, n);
    if (at == 0) {
      for (int32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(c3.staging()[i], x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)]);
    }
    // procs adds to y, which starts at zero; if it overwrote, only the cubic term would remain.
    c1.procs(y.data() + at, n);
    c2.procs(y.data() + at, n);
    c3.procs(y.data() + at, n);
  }
  std::vector<double> x2(x.size()), x3(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    x2[i] = x[i] * x[i];
    x3[i] = x2[i] * x[i];
  }
  std::vector<double> ref;
  naive::convolve(x, k1, ref);
  naive::convolve(x2, k2, ref);
  naive::convolve(x3, k3, ref);
  EXPECT_LE(relerr(y, ref), 1e-9);
}

TEST(CoreScnf, ClearForgetsHistoryButKeepsTheKernel) {
  CoreScnf c(newPoolConvolver(), 500, 64, 0, 2, true);
  const auto k = testsig::noise(500, 11);
  const auto x = testsig::noise(1024, 12);
  c.setkn(k.data(), 0);
  std::vector<double> y(1024);
  // 300 samples are four blocks of 64 plus 44, so clear is called in mid-block and must reset the
  // block position as well as the history.
  c.procd(x.data(), y.data(), 300, 0);
  c.clear();
  c.procd(x.data(), y.data(), 1024, 0);
  EXPECT_LE(relerr(y, conv(x, k)), 1e-9);
}

}  // namespace
