// The FFT layer of the arithmetic kernel library (plans, in-place transforms
// and packed products) against raw FFTW execution of the same transforms.
// Our buffers lie as the memory pool places them (16 bytes past a 32-byte
// boundary); the raw baseline plans and runs on FFTW's own aligned arrays.
// The layer's forward adds a packing pass and its inverse an unpacking pass
// that also scales by 1/N. The layer plans once per size as the engine does
// (estimated; TALVON_FFT_PLANNING=measure for its measured plans); the
// "Best" baseline is FFTW's measured plan on its own aligned arrays, the
// "Raw" one its estimated plan.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/TvArBr01/TvArBr01.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

// A buffer at the pool's alignment, filled with noise.
class PoolBlock {
 public:
  explicit PoolBlock(int64_t n)
      : raw_(static_cast<char*>(aml8u(static_cast<size_t>(n) * sizeof(double) + 32))),
        data_(reinterpret_cast<double*>(raw_ + 16)) {
    fill(data_, n);
  }
  ~PoolBlock() { afr8u(raw_); }
  double* data() { return data_; }

  static void fill(double* p, int64_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int64_t i = 0; i < n; ++i) p[i] = d(rng);
  }

 private:
  char* raw_;
  double* data_;
};

class LayerPlan {
 public:
  explicit LayerPlan(int64_t n) {
    int32_t order = 0;
    while ((int64_t{1} << order) < n) ++order;
    afir_(&handle_, order, 2, 2);
    int32_t bytes = 0;
    afgr_(handle_, &bytes);
    work_.resize(static_cast<size_t>(bytes));
  }
  ~LayerPlan() { affr_(handle_); }
  int64_t h() const { return handle_; }
  void* work() { return work_.data(); }

 private:
  int64_t handle_ = 0;
  std::vector<unsigned char> work_;
};

// FFTW used directly: real-to-complex and back, out of place, on FFTW's own
// aligned arrays (the transforms the layer is built on).
class RawPlan {
 public:
  explicit RawPlan(int64_t n, unsigned effort = FFTW_ESTIMATE) : n_(static_cast<int>(n)) {
    real_ = fftw_alloc_real(n);
    bins_ = fftw_alloc_complex(n / 2 + 1);
    saved_ = fftw_alloc_complex(n / 2 + 1);
    kernel_ = fftw_alloc_complex(n / 2 + 1);
    fwd_ = fftw_plan_dft_r2c_1d(n_, real_, bins_, effort | FFTW_DESTROY_INPUT);
    inv_ = fftw_plan_dft_c2r_1d(n_, bins_, real_, effort | FFTW_DESTROY_INPUT);
    PoolBlock::fill(real_, n);
    fftw_execute(fwd_);
    std::memcpy(saved_, bins_, sizeof(fftw_complex) * (n / 2 + 1));
    std::memcpy(kernel_, bins_, sizeof(fftw_complex) * (n / 2 + 1));
  }
  ~RawPlan() {
    fftw_destroy_plan(fwd_);
    fftw_destroy_plan(inv_);
    fftw_free(real_);
    fftw_free(bins_);
    fftw_free(saved_);
    fftw_free(kernel_);
  }
  int64_t n() const { return n_; }
  double* real() { return real_; }
  fftw_complex* bins() { return bins_; }
  fftw_complex* saved() { return saved_; }
  fftw_complex* kernel() { return kernel_; }
  fftw_plan fwd() { return fwd_; }
  fftw_plan inv() { return inv_; }

 private:
  int n_;
  double* real_;
  fftw_complex *bins_, *saved_, *kernel_;
  fftw_plan fwd_, inv_;
};

void setBytes(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LayerForward(benchmark::State& state) {
  LayerPlan plan(state.range(0));
  PoolBlock buf(state.range(0));
  for (auto _ : state) {
    affri(buf.data(), plan.h(), plan.work());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void rawForward(benchmark::State& state, unsigned effort) {
  RawPlan raw(state.range(0), effort);
  for (auto _ : state) {
    fftw_execute_dft_r2c(raw.fwd(), raw.real(), raw.bins());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// FFTW's half-complex transform of the same size, for reference: it has no
// SIMD routines, which is why the layer does not use it.
void BM_RawHalfComplexForward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double* a = fftw_alloc_real(n);
  PoolBlock::fill(a, n);
  fftw_plan p = fftw_plan_r2r_1d(n, a, a, FFTW_R2HC, FFTW_ESTIMATE);
  for (auto _ : state) {
    fftw_execute_r2r(p, a, a);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(p);
  fftw_free(a);
  setBytes(state);
}

void BM_LayerInverse(benchmark::State& state) {
  LayerPlan plan(state.range(0));
  PoolBlock buf(state.range(0));
  for (auto _ : state) {
    afrri(buf.data(), plan.h(), plan.work());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// The raw inverse destroys its input, so each pass first restores the
// spectrum, as a caller of FFTW must.
void rawInverse(benchmark::State& state, unsigned effort) {
  const int64_t n = state.range(0);
  RawPlan raw(n, effort);
  for (auto _ : state) {
    std::memcpy(raw.bins(), raw.saved(), sizeof(fftw_complex) * (n / 2 + 1));
    fftw_execute_dft_c2r(raw.inv(), raw.bins(), raw.real());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// One block of fast convolution: forward, product with a kernel spectrum,
// inverse.
void BM_LayerConvolveBlock(benchmark::State& state) {
  const int64_t n = state.range(0);
  LayerPlan plan(n);
  PoolBlock buf(n), kernel(n);
  affri(kernel.data(), plan.h(), plan.work());
  for (auto _ : state) {
    affri(buf.data(), plan.h(), plan.work());
    ampfi(kernel.data(), buf.data(), static_cast<int32_t>(n));
    afrri(buf.data(), plan.h(), plan.work());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void rawConvolveBlock(benchmark::State& state, unsigned effort) {
  const int64_t n = state.range(0);
  RawPlan raw(n, effort);
  const double s = 1.0 / static_cast<double>(n);
  for (auto _ : state) {
    fftw_execute_dft_r2c(raw.fwd(), raw.real(), raw.bins());
    fftw_complex* c = raw.bins();
    const fftw_complex* k = raw.kernel();
    for (int64_t j = 0; j <= n / 2; ++j) {
      const double ar = c[j][0], ai = c[j][1], br = k[j][0], bi = k[j][1];
      c[j][0] = (ar * br - ai * bi) * s;
      c[j][1] = (ar * bi + ai * br) * s;
    }
    fftw_execute_dft_c2r(raw.inv(), c, raw.real());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void BM_RawForward(benchmark::State& state) { rawForward(state, FFTW_ESTIMATE); }
void BM_BestForward(benchmark::State& state) { rawForward(state, FFTW_MEASURE); }
void BM_RawInverse(benchmark::State& state) { rawInverse(state, FFTW_ESTIMATE); }
void BM_BestInverse(benchmark::State& state) { rawInverse(state, FFTW_MEASURE); }
void BM_RawConvolveBlock(benchmark::State& state) { rawConvolveBlock(state, FFTW_ESTIMATE); }
void BM_BestConvolveBlock(benchmark::State& state) { rawConvolveBlock(state, FFTW_MEASURE); }

// Every power of two from 64 to 65536 points; the layer and the best plan
// side by side at each size.
#define FFT_SIZES RangeMultiplier(2)->Range(64, 65536)
BENCHMARK(BM_LayerForward)->FFT_SIZES;
BENCHMARK(BM_BestForward)->FFT_SIZES;
BENCHMARK(BM_RawForward)->FFT_SIZES;
BENCHMARK(BM_LayerInverse)->FFT_SIZES;
BENCHMARK(BM_BestInverse)->FFT_SIZES;
BENCHMARK(BM_RawInverse)->FFT_SIZES;
BENCHMARK(BM_RawHalfComplexForward)->FFT_SIZES;
BENCHMARK(BM_LayerConvolveBlock)->FFT_SIZES;
BENCHMARK(BM_BestConvolveBlock)->FFT_SIZES;
BENCHMARK(BM_RawConvolveBlock)->FFT_SIZES;

}  // namespace
