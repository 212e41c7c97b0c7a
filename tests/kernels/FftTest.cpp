#include "kernels/TvArBr01/TvArBr01.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A pool-like buffer: the data start 16 bytes behind a 32-byte aligned block,
// as in the engine's memory pool, optionally shifted by `shift` bytes more.
class Block {
 public:
  explicit Block(size_t count, size_t shift = 0)
      : raw_(static_cast<char*>(aml8u(count * sizeof(double) + 64))),
        data_(reinterpret_cast<double*>(raw_ + 16 + shift)) {}
  ~Block() { afr8u(raw_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  double* data() { return data_; }

 private:
  char* raw_;
  double* data_;
};

// An FFT plan and its work area, freed at the end of the scope.
class Plan {
 public:
  explicit Plan(int32_t order) : n_(int32_t{1} << order) {
    EXPECT_EQ(afir_(&handle_, order, 2, 2), TVARBR01_OK);
    int32_t bytes = 0;
    EXPECT_EQ(afgr_(handle_, &bytes), TVARBR01_OK);
    work_.resize(static_cast<size_t>(bytes));
  }
  ~Plan() { affr_(handle_); }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  int64_t handle() const { return handle_; }
  void* work() { return work_.data(); }
  int32_t n() const { return n_; }

 private:
  int64_t handle_ = 0;
  int32_t n_;
  std::vector<unsigned char> work_;
};

// Bin k as read from the packed layout.
std::complex<double> packedBin(const double* p, int32_t n, int32_t k) {
  if (k == 0) return {p[0], 0.0};
  if (2 * k == n) return {p[1], 0.0};
  return {p[2 * k], p[2 * k + 1]};
}

// Bins checked against the DFT: all of them up to 4096 points, a spread of
// them above (a full naive DFT would take minutes under the sanitizers).
std::vector<int32_t> binsToCheck(int32_t n) {
  std::vector<int32_t> bins;
  if (n <= 4096) {
    for (int32_t k = 0; k <= n / 2; ++k) bins.push_back(k);
  } else {
    for (int32_t k : {0, 1, 2, 3, 7, 100, n / 4 - 1, n / 4, n / 3, n / 2 - 1, n / 2}) bins.push_back(k);
  }
  return bins;
}

// Transform sizes: every order up to 4096 points, sparse above.
const int32_t kOrders[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};

// The forward transform of noise against the DFT, and the inverse back.
void checkAgainstDft(int32_t order) {
  SCOPED_TRACE(order);
  Plan plan(order);
  const int32_t n = plan.n();
  const auto x = testsig::noise(n, 17 + order);
  Block buf(n);
  std::memcpy(buf.data(), x.data(), n * sizeof(double));
  ASSERT_EQ(affri(buf.data(), plan.handle(), plan.work()), TVARBR01_OK);
  const double tol = 1e-12 * n * std::log2(2.0 * n);
  const naive::Dft dft(x);
  for (int32_t k : binsToCheck(n)) {
    const auto want = dft.bin(k);
    const auto got = packedBin(buf.data(), n, k);
    ASSERT_NEAR(got.real(), want.real(), tol) << "bin " << k;
    ASSERT_NEAR(got.imag(), want.imag(), tol) << "bin " << k;
  }
  ASSERT_EQ(afrri(buf.data(), plan.handle(), plan.work()), TVARBR01_OK);
  for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(buf.data()[i], x[i], 1e-13 * std::log2(2.0 * n)) << i;
}

}  // namespace

TEST(TvArBr01Fft, ForwardMatchesNaiveDftAndInverseRestoresInput) {
  for (int32_t order : kOrders) checkAgainstDft(order);
}

// Measured plans (afplm, or TALVON_FFT_PLANNING=measure) time candidate routines
// on scratch arrays: the transforms must still be right, and a second plan of
// a size must run the same transforms as the first (the shared ones). Small
// sizes keep the measuring short.
TEST(TvArBr01Fft, MeasuredPlansMatchTheDftAndAreSharedPerSize) {
  EXPECT_EQ(afplm(7), TVARBR01_ERR_ARG);
  ASSERT_EQ(afplm(TVARBR01_PLAN_MEASURED), TVARBR01_OK);
  for (int32_t order : {1, 3, 6, 8}) checkAgainstDft(order);
  const int32_t n = 256;
  const auto x = testsig::noise(n, 5);
  Block a(n), b(n);
  std::memcpy(a.data(), x.data(), n * sizeof(double));
  std::memcpy(b.data(), x.data(), n * sizeof(double));
  {
    Plan first(8);
    affri(a.data(), first.handle(), first.work());
  }
  Plan second(8);
  affri(b.data(), second.handle(), second.work());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);
  afplm(TVARBR01_PLAN_ESTIMATED);
}

TEST(TvArBr01Fft, ProductThenInverseIsCircularConvolution) {
  for (int32_t order : kOrders) {
    SCOPED_TRACE(order);
    Plan plan(order);
    const int32_t n = plan.n();
    // Signals shorter than N, zero-padded, as the convolution engine uses them.
    auto x = testsig::noise(n, 3 + order);
    auto h = testsig::noise(n, 5 + order);
    for (int32_t i = n / 2 + 1; i < n; ++i) x[i] = 0.0;
    for (int32_t i = 3 * n / 4 + 1; i < n; ++i) h[i] = 0.0;
    Block a(n), b(n), out(n);
    std::memcpy(a.data(), x.data(), n * sizeof(double));
    std::memcpy(b.data(), h.data(), n * sizeof(double));
    affri(a.data(), plan.handle(), plan.work());
    affri(b.data(), plan.handle(), plan.work());
    ASSERT_EQ(ampf_(a.data(), b.data(), out.data(), n), TVARBR01_OK);
    ASSERT_EQ(ampfi(a.data(), b.data(), n), TVARBR01_OK);  // in place into b
    ASSERT_EQ(std::memcmp(out.data(), b.data(), n * sizeof(double)), 0);
    afrri(out.data(), plan.handle(), plan.work());
    // Every output up to 4096 points; a spread of outputs above.
    std::vector<int32_t> at;
    for (int32_t i = 0; i < n; i += (n <= 4096 ? 1 : n / 37 + 1)) at.push_back(i);
    at.push_back(n - 1);
    const double tol = 1e-12 * n;
    for (int32_t i : at) {
      long double want = 0;
      for (int32_t j = 0; j < n; ++j) want += static_cast<long double>(x[j]) * h[((i - j) % n + n) % n];
      ASSERT_NEAR(out.data()[i], static_cast<double>(want), tol) << i;
    }
  }
}

TEST(TvArBr01Fft, ProductMayWriteOverEitherInput) {
  const int32_t n = 64;
  const auto a0 = testsig::noise(n, 1), b0 = testsig::noise(n, 2);
  std::vector<double> ref(n), a = a0, b = b0;
  ampf_(a0.data(), b0.data(), ref.data(), n);
  ampf_(a.data(), b.data(), a.data(), n);
  EXPECT_EQ(std::memcmp(a.data(), ref.data(), n * sizeof(double)), 0);
  a = a0;
  ampf_(a.data(), b.data(), b.data(), n);
  EXPECT_EQ(std::memcmp(b.data(), ref.data(), n * sizeof(double)), 0);
  // Squaring in place.
  a = a0;
  ampf_(a0.data(), a0.data(), ref.data(), n);
  ampfi(a.data(), a.data(), n);
  EXPECT_EQ(std::memcmp(a.data(), ref.data(), n * sizeof(double)), 0);
}

TEST(TvArBr01Fft, SumAndComplexUnpacking) {
  const int32_t n = 16;
  auto src = testsig::noise(n, 9), dst = testsig::noise(n, 10);
  const auto before = dst;
  ASSERT_EQ(aafi_(src.data(), dst.data(), n), TVARBR01_OK);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(dst[i], before[i] + src[i]);

  Plan plan(4);
  const auto x = testsig::noise(n, 11);
  Block buf(n);
  std::memcpy(buf.data(), x.data(), n * sizeof(double));
  affri(buf.data(), plan.handle(), plan.work());
  std::vector<double> c(2 * (n / 2 + 1) + 2, 7.0);  // sentinel past the last bin
  ASSERT_EQ(acpfc(buf.data(), c.data(), n), TVARBR01_OK);
  const naive::Dft dft(x);
  for (int32_t k = 0; k <= n / 2; ++k) {
    const auto want = dft.bin(k);
    EXPECT_NEAR(c[2 * k], want.real(), 1e-12) << k;
    EXPECT_NEAR(c[2 * k + 1], want.imag(), 1e-12) << k;
  }
  EXPECT_EQ(c[2 * (n / 2 + 1)], 7.0);
}

TEST(TvArBr01Fft, PlansOfOneSizeAndEveryAlignmentGiveTheSameBits) {
  const int32_t order = 10, n = 1024;
  const auto x = testsig::noise(n, 21);
  Plan p1(order), p2(order);
  Block pooled(n), offGrid(n, 8), wide(n, 16);  // 16 mod 32, 8 mod 16, 0 mod 32
  for (Block* b : {&pooled, &offGrid, &wide}) std::memcpy(b->data(), x.data(), n * sizeof(double));
  affri(pooled.data(), p1.handle(), p1.work());
  ASSERT_EQ(affri(offGrid.data(), p2.handle(), p2.work()), TVARBR01_OK);
  affri(wide.data(), p2.handle(), p2.work());
  EXPECT_EQ(std::memcmp(pooled.data(), offGrid.data(), n * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(pooled.data(), wide.data(), n * sizeof(double)), 0);
  afrri(pooled.data(), p1.handle(), p1.work());
  afrri(offGrid.data(), p2.handle(), p2.work());
  EXPECT_EQ(std::memcmp(pooled.data(), offGrid.data(), n * sizeof(double)), 0);

  // Without a work area: refused, buffer untouched.
  std::memcpy(offGrid.data(), x.data(), n * sizeof(double));
  EXPECT_EQ(affri(offGrid.data(), p1.handle(), nullptr), TVARBR01_ERR_NULL);
  EXPECT_EQ(afrri(offGrid.data(), p1.handle(), nullptr), TVARBR01_ERR_NULL);
  EXPECT_EQ(std::memcmp(offGrid.data(), x.data(), n * sizeof(double)), 0);
}

// A grid-only plan: about half the work area (no staging copy), exactly
// that area is enough (the area sits at the end of an exact-size block, so
// an overrun shows under the sanitizers), the same bits as a full plan for
// pool buffers, and a buffer off the grid refused and left as it was.
TEST(TvArBr01Fft, GridOnlyPlansNeedHalfTheWorkAreaAndRefuseOffGridBuffers) {
  for (const int32_t order : {1, 6, 10, 14}) {
    SCOPED_TRACE(order);
    const int32_t n = int32_t{1} << order;
    const auto x = testsig::noise(n, 33);
    Plan full(order);
    int64_t h = 0;
    ASSERT_EQ(afir_(&h, order, 2, 2), TVARBR01_OK);
    int32_t all = 0, grid = 0;
    ASSERT_EQ(afgr_(h, &all), TVARBR01_OK);
    ASSERT_EQ(afgrg(h, &grid), TVARBR01_OK);
    EXPECT_LE(grid, n * 8 + 144);
    EXPECT_EQ(all - grid, n * 8);
    std::vector<unsigned char> work(static_cast<size_t>(grid));
    Block a(n), b(n), offGrid(n, 8);
    for (Block* k : {&a, &b, &offGrid}) std::memcpy(k->data(), x.data(), static_cast<size_t>(n) * sizeof(double));
    ASSERT_EQ(affri(a.data(), full.handle(), full.work()), TVARBR01_OK);
    ASSERT_EQ(affri(b.data(), h, work.data()), TVARBR01_OK);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<size_t>(n) * sizeof(double)), 0);
    ASSERT_EQ(afrri(a.data(), full.handle(), full.work()), TVARBR01_OK);
    ASSERT_EQ(afrri(b.data(), h, work.data()), TVARBR01_OK);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<size_t>(n) * sizeof(double)), 0);
    EXPECT_EQ(affri(offGrid.data(), h, work.data()), TVARBR01_ERR_ALIGN);
    EXPECT_EQ(afrri(offGrid.data(), h, work.data()), TVARBR01_ERR_ALIGN);
    EXPECT_EQ(std::memcmp(offGrid.data(), x.data(), static_cast<size_t>(n) * sizeof(double)), 0);
    EXPECT_EQ(affr_(h), TVARBR01_OK);
  }
  int32_t bytes = 0;
  EXPECT_EQ(afgrg(0, &bytes), TVARBR01_ERR_PLAN);
  Plan p(4);
  EXPECT_EQ(afgrg(p.handle(), nullptr), TVARBR01_ERR_NULL);
}

TEST(TvArBr01Fft, PlanLifecycleAndBadArguments) {
  int64_t h = 0;
  EXPECT_EQ(afir_(nullptr, 4, 2, 2), TVARBR01_ERR_NULL);
  EXPECT_EQ(afir_(&h, -1, 2, 2), TVARBR01_ERR_ORDER);
  EXPECT_EQ(afir_(&h, TVARBR01_MAX_ORDER + 1, 2, 2), TVARBR01_ERR_ORDER);
  EXPECT_EQ(h, 0);

  ASSERT_EQ(afir_(&h, 10, 2, 2), TVARBR01_OK);
  const int64_t first = h;
  int32_t bytes = 0, bytes1024 = 0;
  ASSERT_EQ(afgr_(h, &bytes1024), TVARBR01_OK);
  EXPECT_GE(bytes1024, 1024 * 8);
  // The same size again keeps the plan; another size is refused and the plan
  // stays a 1024-point plan (a larger buffer would otherwise be overrun later).
  EXPECT_EQ(afir_(&h, 10, 2, 2), TVARBR01_OK);
  EXPECT_EQ(h, first);
  EXPECT_EQ(afir_(&h, 11, 2, 2), TVARBR01_ERR_SIZE_CHANGE);
  EXPECT_EQ(h, first);
  ASSERT_EQ(afgr_(h, &bytes), TVARBR01_OK);
  EXPECT_EQ(bytes, bytes1024);

  EXPECT_EQ(affr_(h), TVARBR01_OK);
  EXPECT_EQ(affr_(h), TVARBR01_ERR_PLAN);  // freeing twice is harmless
  EXPECT_EQ(affr_(0), TVARBR01_ERR_PLAN);
  // A freed handle left in the variable does not block a new plan.
  EXPECT_EQ(afir_(&h, 11, 1, 2), TVARBR01_OK);
  EXPECT_EQ(afgr_(h, nullptr), TVARBR01_ERR_NULL);
  std::vector<unsigned char> work(static_cast<size_t>(bytes));
  EXPECT_EQ(affri(nullptr, h, work.data()), TVARBR01_ERR_NULL);
  EXPECT_EQ(affri(reinterpret_cast<double*>(&bytes), 0, work.data()), TVARBR01_ERR_PLAN);
  EXPECT_EQ(affr_(h), TVARBR01_OK);

  double v[2] = {1, 2};
  EXPECT_EQ(ampfi(v, v, -1), TVARBR01_ERR_ARG);
  EXPECT_EQ(ampfi(v, v, 3), TVARBR01_ERR_ARG);  // packed lengths are 1 or even
  EXPECT_EQ(acpfc(v, v, 5), TVARBR01_ERR_ARG);
  EXPECT_EQ(ampf_(v, nullptr, v, 2), TVARBR01_ERR_NULL);
  EXPECT_EQ(aafi_(v, v, 0), TVARBR01_OK);
}

TEST(TvArBr01Modes, ThreadCountAndDenormalSwitches) {
  int32_t count = 0;
  EXPECT_EQ(astnt(0), TVARBR01_ERR_ARG);
  ASSERT_EQ(astnt(3), TVARBR01_OK);
  ASSERT_EQ(agtnt(&count), TVARBR01_OK);
  EXPECT_EQ(count, 3);
  astnt(1);
  EXPECT_EQ(agtnt(nullptr), TVARBR01_ERR_NULL);

#if defined(__x86_64__)
  volatile double tiny = 1e-310;  // denormal
  volatile double one = 1.0;
  ASSERT_EQ(asftz(1, 0), TVARBR01_OK);
  ASSERT_EQ(asdaz(1), TVARBR01_OK);
  EXPECT_EQ(tiny * one, 0.0);                 // denormal operand read as zero
  EXPECT_EQ(1e-300 * static_cast<double>(one) * 1e-10, 0.0);  // denormal result flushed
  asftz(0, 0);
  asdaz(0);
  EXPECT_NE(tiny * one, 0.0);
#endif
}
