// The partitioned convolution engine against a uniformly partitioned FFTW
// overlap-save convolver (and, where the library is available at build time,
// a non-uniform single-precision convolution library): CPU time per second
// of 48 kHz stereo audio for kernels of 4k, 32k and 256k taps at a 64-sample
// head, with the worst per-block time, and for the threaded engine the worst
// wait of the caller on the processing lock.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/runtime/CoreSema.h"
#include "tests/support/Signals.h"

#if defined(TALVON_HAVE_ZITA)
#include <zita-convolver.h>

#include "bench/ZitaConv.h"
#endif

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kHead = 64;
constexpr int32_t kBlocks = kRate / kHead;  // one second

std::vector<double> noise(int64_t n, uint32_t seed) { return testsig::noise(static_cast<std::size_t>(n), seed); }

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Core7: two rows, partitions growing from the 64-sample head to 8192,
// aligned 64-sample calls (no latency beyond the head). The third argument
// picks the plan: 1 doubles the size with two partitions a size (plan type
// 1), 2 grows by four with up to four partitions a size (type 2), and 8 or
// 16 grow within the kernel by at most that factor (maximum buffer hint 3
// with that growth cap). Thread mode 0: all work on the calling thread;
// mode 3: the tail on its own thread, the caller holding the processing
// lock around each block.
void BM_Core7(benchmark::State& state) {
  const int32_t K = static_cast<int32_t>(state.range(0));
  const int32_t threadMode = static_cast<int32_t>(state.range(1));
  const int32_t plan = static_cast<int32_t>(state.range(2));
  ProcFpu fpu;
  CorePool pool;
  CoreSema lock;
  Core7 e(&pool, 0, nullptr, nullptr, threadMode != 0 ? &lock : nullptr);
  e.rows_(K, nullptr, -1, -1, 0, 2, threadMode, -1);
  if (plan <= 2)
    e.confg({.head = static_cast<Core7::Head>(plan), .blockBuffer = kHead, .dspBuffer = 8192});
  else
    e.confg({.head = Core7::Head::doubling, .blockBuffer = kHead, .dspBuffer = kHead, .maxBuffer = 8192,
             .growth = Core7::Growth::withinKernel, .growthCap = plan});
  const auto kl = noise(K, 1), kr = noise(K, 2);
  e.setkn(kl.data(), 0, false);
  e.setkn(kr.data(), 1, false);
  const auto in = noise(kHead * 2, 3);
  std::vector<double> out(kHead);
  double worst = 0, worstWait = 0;
  for (auto _ : state) {
    for (int32_t b = 0; b < kBlocks; ++b) {
      const auto t0 = Clock::now();
      if (threadMode != 0) lock.acqre();
      const auto t1 = Clock::now();
      e.procs(in.data(), out.data(), kHead, 0);
      e.procs(in.data() + kHead, out.data(), kHead, 1);
      if (threadMode != 0) lock.relse();
      const auto t2 = Clock::now();
      worst = std::max(worst, micros(t2 - t0));
      worstWait = std::max(worstWait, micros(t1 - t0));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["worst_block_us"] = worst;
  if (threadMode != 0) state.counters["worst_lock_wait_us"] = worstWait;
}

// Uniform overlap-save: partitions of 64, 128-point FFTs, a frequency-domain
// delay line of K / 64 input spectra, one complex multiply-accumulate per
// partition per block.
class UniformOls {
 public:
  explicit UniformOls(const std::vector<double>& k) : P_((static_cast<int32_t>(k.size()) + kHead - 1) / kHead) {
    buf_ = fftw_alloc_real(2 * kHead);
    spec_ = fftw_alloc_complex(kHead + 1);
    fwd_ = fftw_plan_dft_r2c_1d(2 * kHead, buf_, spec_, FFTW_MEASURE);
    inv_ = fftw_plan_dft_c2r_1d(2 * kHead, spec_, buf_, FFTW_MEASURE);
    const size_t bins = kHead + 1;
    kern_.assign(static_cast<size_t>(P_) * bins, {0, 0});
    fdl_.assign(static_cast<size_t>(P_) * bins, {0, 0});
    for (int32_t p = 0; p < P_; ++p) {
      std::fill(buf_, buf_ + 2 * kHead, 0.0);
      for (int32_t i = 0; i < kHead && p * kHead + i < static_cast<int32_t>(k.size()); ++i)
        buf_[i] = k[static_cast<size_t>(p * kHead + i)] / (2.0 * kHead);
      fftw_execute(fwd_);
      for (size_t b = 0; b < bins; ++b) kern_[p * bins + b] = {spec_[b][0], spec_[b][1]};
    }
    last_.assign(kHead, 0.0);
  }
  ~UniformOls() {
    fftw_destroy_plan(fwd_);
    fftw_destroy_plan(inv_);
    fftw_free(buf_);
    fftw_free(spec_);
  }
  void process(const double* in, double* out) {
    const size_t bins = kHead + 1;
    std::memcpy(buf_, last_.data(), sizeof(double) * kHead);
    std::memcpy(buf_ + kHead, in, sizeof(double) * kHead);
    std::memcpy(last_.data(), in, sizeof(double) * kHead);
    fftw_execute(fwd_);
    head_ = head_ == 0 ? P_ - 1 : head_ - 1;
    std::complex<double>* slot = &fdl_[static_cast<size_t>(head_) * bins];
    for (size_t b = 0; b < bins; ++b) slot[b] = {spec_[b][0], spec_[b][1]};
    std::vector<std::complex<double>>& acc = acc_;
    acc.assign(bins, {0, 0});
    for (int32_t p = 0; p < P_; ++p) {
      const std::complex<double>* x = &fdl_[static_cast<size_t>((head_ + p) % P_) * bins];
      const std::complex<double>* h = &kern_[static_cast<size_t>(p) * bins];
      for (size_t b = 0; b < bins; ++b) acc[b] += x[b] * h[b];
    }
    for (size_t b = 0; b < bins; ++b) {
      spec_[b][0] = acc[b].real();
      spec_[b][1] = acc[b].imag();
    }
    fftw_execute(inv_);
    std::memcpy(out, buf_ + kHead, sizeof(double) * kHead);
  }

 private:
  int32_t P_;
  int32_t head_ = 0;
  double* buf_;
  fftw_complex* spec_;
  fftw_plan fwd_, inv_;
  std::vector<std::complex<double>> kern_, fdl_, acc_;
  std::vector<double> last_;
};

void BM_UniformFftwOls(benchmark::State& state) {
  const int32_t K = static_cast<int32_t>(state.range(0));
  ProcFpu fpu;
  UniformOls l(noise(K, 1)), r(noise(K, 2));
  const auto in = noise(kHead * 2, 3);
  std::vector<double> out(kHead);
  double worst = 0;
  for (auto _ : state) {
    for (int32_t b = 0; b < kBlocks; ++b) {
      const auto t0 = Clock::now();
      l.process(in.data(), out.data());
      r.process(in.data() + kHead, out.data());
      worst = std::max(worst, micros(Clock::now() - t0));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["worst_block_us"] = worst;
}

#if defined(TALVON_HAVE_ZITA)
// The comparison library in single precision: two inputs, two outputs, a
// 64-sample quantum and partitions from 64 to 8192, driven by its own
// threads (process CPU time includes them).
void BM_ZitaConvolver(benchmark::State& state) {
  const int32_t K = static_cast<int32_t>(state.range(0));
  Convproc c;
  c.configure(2, 2, static_cast<unsigned int>(K), kHead, kHead, 8192, 0.0f);
  std::vector<float> kl(static_cast<size_t>(K)), kr(static_cast<size_t>(K));
  const auto dl = noise(K, 1), dr = noise(K, 2);
  for (int32_t i = 0; i < K; ++i) {
    kl[static_cast<size_t>(i)] = static_cast<float>(dl[static_cast<size_t>(i)]);
    kr[static_cast<size_t>(i)] = static_cast<float>(dr[static_cast<size_t>(i)]);
  }
  c.impdata_create(0, 0, 1, kl.data(), 0, K);
  c.impdata_create(1, 1, 1, kr.data(), 0, K);
  zitastart(c);
  const auto in = noise(kHead * 2, 3);
  double worst = 0;
  for (auto _ : state) {
    for (int32_t b = 0; b < kBlocks; ++b) {
      const auto t0 = Clock::now();
      for (int32_t i = 0; i < kHead; ++i) {
        c.inpdata(0)[i] = static_cast<float>(in[static_cast<size_t>(i)]);
        c.inpdata(1)[i] = static_cast<float>(in[static_cast<size_t>(kHead + i)]);
      }
      c.process(true);
      benchmark::DoNotOptimize(c.outdata(0));
      worst = std::max(worst, micros(Clock::now() - t0));
    }
  }
  zitastop(c);
  state.counters["worst_block_us"] = worst;
}
BENCHMARK(BM_ZitaConvolver)->Arg(4096)->Arg(32768)->Arg(262144)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_Core7)
    ->ArgsProduct({{4096, 32768, 262144}, {0}, {1, 2, 8, 16}})
    ->Args({262144, 3, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniformFftwOls)->Arg(4096)->Arg(32768)->Arg(262144)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
