// Per-sample cost of the filter primitives: a biquad cascade, the
// state-variable filter (settled and while its cutoff glides) and the
// word-length quantizer of each kind. Items processed = samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/dsp/CoreBiqd.h"
#include "engine/dsp/CoreDthc.h"
#include "engine/dsp/CoreIirf.h"
#include "engine/dsp/CoreSvfz.h"

namespace {

constexpr int kBlock = 256;

std::vector<double> signal() {
  std::vector<double> x(kBlock);
  for (int i = 0; i < kBlock; ++i) x[i] = 0.5 * std::sin(0.05 * i) + 0.25 * std::sin(0.71 * i);
  return x;
}

// A cascade of n peaking sections run in the transposed form.
void BM_BiquadCascade(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<CoreBiqd> secs(n);
  for (int i = 0; i < n; ++i) {
    secs[i].type = CoreBiqd::kPeak;
    secs[i].freq = 0.01 + 0.04 * i;
    secs[i].q = 1.2;
    secs[i].gain = (i % 2 ? -4.0 : 5.0);
    secs[i].dsgnb();
  }
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock);
  for (auto _ : state) {
    for (int s = 0; s < kBlock; ++s) {
      double v = x[s];
      for (CoreBiqd& b : secs) v = b.tickt(v);
      y[s] = v;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadCascade)->Arg(1)->Arg(4)->Arg(8);

// The detector cascade of two Butterworth-like low-pass sections, one call
// per sample.
void BM_IirfCascade(benchmark::State& state) {
  CoreIirf f(4);
  f.setmd(3);
  f.setfc(2000.0, 0.0, 48000.0, 4);
  const std::vector<double> x = signal();
  double acc = 0.0;
  for (auto _ : state) {
    for (int s = 0; s < kBlock; ++s) acc += f.tick_(x[s]);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_IirfCascade);

// The state-variable filter as a bell; range(0) = 1 keeps the cutoff gliding
// (a new target every block), 0 leaves it settled.
void BM_Svf(benchmark::State& state) {
  const bool glide = state.range(0) != 0;
  CoreSvfz f;
  f.setsr(48000.0f);
  f.G[0].target = 1.0f;
  f.bellmode = 0;
  f.A = 2.0f;
  f.Qp = 1.0f;
  f.bellflags = CoreSvfz::kBellGain | CoreSvfz::kBellQ;
  CoreSvfz::State st;
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock);
  int blk = 0;
  for (auto _ : state) {
    if (glide) {
      f.T = f.p = (blk++ % 2) ? 500.0f : 4000.0f;
    }
    f.procs(st, x.data(), y.data(), kBlock);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Svf)->Arg(0)->Arg(1);

// The quantizer for 16 bits: 0 rounding, 1 and 2 dither, 3 and 6 shaped.
void BM_Quantizer(benchmark::State& state) {
  CoreDthc q;
  q.rate = 44100.0;
  q.dsgns(static_cast<int>(state.range(0)));
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock);
  for (auto _ : state) {
    for (int s = 0; s < kBlock; ++s) y[s] = q.quant(x[s], 16);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Quantizer)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(6);

}  // namespace
