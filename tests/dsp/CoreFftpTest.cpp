#include "engine/dsp/CoreFftp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/CoreSblk.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/dsp/SpecMac.h"
#include "engine/runtime/CoreAnsx.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "tests/support/Signals.h"

namespace {

TEST(CoreSbuf, ResizeKeepsOrReplaces) {
  CorePool pool;
  CoreSbuf b;
  b.resze(&pool, 8);
  EXPECT_EQ(b.count(), 8);
  EXPECT_EQ(b.bytes(), 64);
  b.view()[3] = 7;
  b.resze(&pool, 0);
  b.resze(&pool, -5);
  b.resze(&pool, 8);
  EXPECT_EQ(b.view()[3], 7);  // same count: content kept
  b.resze(&pool, 9);
  EXPECT_EQ(b.view()[3], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.view()) % 16, 0u);
  b.reszb(&pool, 100);
  EXPECT_EQ(b.bytes(), 100);
  b.free_();
  EXPECT_EQ(b.view(), nullptr);
  EXPECT_EQ(pool.allocated(), 0);
}

TEST(CoreFftp, OrderRoundsUpAndSizeIsKept) {
  struct Case {
    int64_t n;
    int32_t order;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {1024, 10}, {1025, 11}, {3000, 12}};
  for (const auto& c : cases) EXPECT_EQ(CoreFftp::order(c.n), c.order) << c.n;
  CorePool pool;
  CoreFftp p(&pool);
  p.init_(3000);
  EXPECT_EQ(p.size(), 3000u);
  EXPECT_EQ(p.points(), 4096);
}

TEST(CoreFftp, SecondSizeOnAReadyPlanThrows) {
  CorePool pool;
  CoreFftp p(&pool);
  p.init_(1024);
  const int64_t h = p.plan();
  p.init_(1024);
  EXPECT_EQ(p.plan(), h);
  testing::internal::CaptureStdout();
  EXPECT_THROW(p.init_(2048), CoreAnsx);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">>>>>>>>>>>>>>>>>>>>> SEVERE ERROR\n");
  EXPECT_EQ(p.size(), 1024u);
  EXPECT_EQ(p.points(), 1024);
  // A block of another size cannot be built on the shared plan.
  CoreHndl<CoreFftp> shared(new CoreFftp(&pool));
  CoreSblk a(&pool, 512, shared);
  testing::internal::CaptureStdout();
  EXPECT_THROW(CoreSblk(&pool, 256, shared), CoreAnsx);
  testing::internal::GetCapturedStdout();
}

TEST(CoreFftp, RefusedOrderThrowsAndStaysNotReady) {
  CorePool pool;
  CoreFftp p(&pool);
  EXPECT_THROW(p.init_(INT32_MAX), CoreAnsx);
  EXPECT_FALSE(p.ready());
}

// The plan's transforms against the kernel layer's own: forward then inverse
// is the identity, and a spectral product is a circular convolution, for
// sizes from 2 to 65536.
TEST(CoreFftp, TransformsMatchTheKernelLayer) {
  CorePool pool;
  for (int32_t n = 2; n <= 65536; n *= 4) {
    CoreFftp p(&pool);
    p.init_(n);
    auto x = testsig::noise(n, 1u + static_cast<uint32_t>(n));
    auto k = testsig::noise(n, 7u);
    // Reference: raw library plan.
    int64_t raw = 0;
    ASSERT_EQ(afir_(&raw, CoreFftp::order(n), 2, 2), TVARBR01_OK);
    int32_t w = 0;
    afgr_(raw, &w);
    std::vector<unsigned char> work(static_cast<size_t>(w));
    auto xr = x;
    affri(xr.data(), raw, work.data());
    affr_(raw);

    auto xs = x;
    p.fwd(xs.data());
    EXPECT_EQ(xs, xr) << n;  // same bits
    p.inv(xs.data());
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(xs[i], x[i], 1e-12) << n;

    if (n <= 1024) {
      auto a = x, b = k;
      p.fwd(a.data());
      p.fwd(b.data());
      ampfi(a.data(), b.data(), n);
      p.inv(b.data());
      for (int32_t i = 0; i < n; ++i) {
        double ref = 0;
        for (int32_t j = 0; j < n; ++j) ref += x[j] * k[(i - j + n) % n];
        ASSERT_NEAR(b[i], ref, 1e-9) << n << " " << i;
      }
    }
  }
}

TEST(CoreSblk, FlagsLoadAndTransform) {
  CorePool pool;
  CoreHndl<CoreFftp> plan(new CoreFftp(&pool));
  CoreSblk blk(&pool, 4, plan);
  EXPECT_EQ(plan->size(), 8u);
  EXPECT_FALSE(blk.pending());
  EXPECT_FALSE(blk.touched());
  const double v[] = {1, 2, 3, 4};
  blk.load_(v, 4);
  EXPECT_TRUE(blk.pending());
  blk.xfrm_();
  EXPECT_FALSE(blk.pending());
  EXPECT_TRUE(blk.touched());
  EXPECT_DOUBLE_EQ(blk.values()[0], 10.0);  // bin 0: the sum
  const double before = blk.values()[1];
  blk.xfrm_();  // not pending: unchanged
  EXPECT_EQ(blk.values()[1], before);
  blk.load_(nullptr, 0);  // nothing copied, but pending again
  EXPECT_TRUE(blk.pending());
  EXPECT_DOUBLE_EQ(blk.values()[0], 10.0);
  blk.clear();
  EXPECT_FALSE(blk.pending());
  EXPECT_EQ(blk.values()[0], 0.0);
}

TEST(CoreSblk, BlockOfNonPowerOfTwoIsNeverOverrun) {
  CorePool pool;
  CoreHndl<CoreFftp> plan(new CoreFftp(&pool));
  CoreSblk blk(&pool, 3, plan);  // 6 values, an 8-point plan
  const double v[] = {1, 2, 3};
  blk.load_(v, 3);
  blk.xfrm_();
  EXPECT_TRUE(blk.touched());
  EXPECT_EQ(blk.values()[0], 1.0);  // left as time samples, not transformed
}


// The multiply-accumulate of the FFT segments, in the form the processor
// runs and in the baseline form, against the complex products written out,
// on lengths that leave no, one and several pairs past the vector width and
// on values with large and tiny magnitudes; the two forms must agree bit
// for bit (the engine's output may not depend on the processor).
TEST(SpecMac, EveryFormAccumulatesTheProductsWithTheSameBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const int32_t n : {2, 4, 6, 8, 10, 14, 256}) {
    std::vector<double> a(static_cast<size_t>(n)), b(a.size()), acc(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      const double scale = i % 3 == 0 ? 1e6 : (i % 3 == 1 ? 1e-9 : 1.0);
      a[i] = u(rng) * scale;
      b[i] = u(rng) / scale;
      acc[i] = u(rng);
    }
    std::vector<double> want = acc;
    want[0] += a[0] * b[0];
    want[1] += a[1] * b[1];
    for (size_t i = 2; i < a.size(); i += 2) {
      const std::complex<double> p = std::complex<double>(a[i], a[i + 1]) * std::complex<double>(b[i], b[i + 1]);
      want[i] += p.real();
      want[i + 1] += p.imag();
    }
    std::vector<double> base = acc, used = acc, wide = acc;
    specmac::base(a.data(), b.data(), base.data(), n);
    specmac::mac(a.data(), b.data(), used.data(), n);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(base[i], want[i], 1e-12 * (1.0 + std::abs(want[i]))) << n << " " << i;
    EXPECT_EQ(std::memcmp(base.data(), used.data(), base.size() * sizeof(double)), 0) << n;
    if (specmac::Fn w = specmac::wide()) {
      w(a.data(), b.data(), wide.data(), n);
      EXPECT_EQ(std::memcmp(base.data(), wide.data(), base.size() * sizeof(double)), 0) << n;
    }
  }
}

}  // namespace
