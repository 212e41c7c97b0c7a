// Per-sample cost of the anti-aliased waveshaper (65-point curve, both FIR
// placements, stereo) against the memoryless curve it replaces, evaluated
// with the library's tanh. Items processed = samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/dsp/CoreAdaa.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

namespace {

constexpr int kBlock = 256;

// Peaks stay within 3.0 + 0.2 = 3.2, about +10 dB, so the samples fall inside the -40 .. +20 dB
// range that curve() tabulates.
std::vector<double> signal() {
  std::vector<double> x(kBlock);
  for (int i = 0; i < kBlock; ++i) x[i] = 3.0 * std::sin(0.31 * i) + 0.2 * std::sin(0.05 * i);
  return x;
}

// A tanh saturator over -40 .. +20 dB in 65 points.
void curve(CoreAdaa& s) {
  constexpr uint32_t kP = 65;
  CoreVect<double> levels(kP), gains(kP);
  for (uint32_t i = 0; i < kP; ++i) {
    // The 65 points make 64 steps of 60 / 64 = 0.9375 dB; i = 0 gives -40 and i = 64 gives exactly
    // +20.
    const double l = -40.0 + 60.0 * i / (kP - 1);
    // Level to amplitude: -40 dB is 0.01, +20 dB is 10. x is never zero, so tanh(x) / x is
    // defined; at x = 10 the gain is about -20 dB.
    const double x = std::pow(10.0, l / 20.0);
    *levels.at(i) = l;
    *gains.at(i) = 20.0 * std::log10(std::tanh(x) / x);
  }
  s.tabld(3, levels, gains);
}

void BM_AdaaTick(benchmark::State& state) {
  // Built and prepared outside the timed loop, so setup is not measured and one shaper serves
  // every iteration.
  CoreAdaa s(state.range(0) != 0);
  curve(s);
  s.prepr(CoreHndl<CorePool>(new CorePool), 2);
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock);
  for (auto _ : state) {
    // i & 1 alternates the two prepared channels, so a block is 128 samples for each.
    for (int i = 0; i < kBlock; ++i) y[i] = s.tick_(i & 1, x[i], nullptr);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_AdaaTick)->Arg(0)->Arg(1)->ArgName("prefilter");

void BM_AdaaTickGainReport(benchmark::State& state) {
  CoreAdaa s(true);
  curve(s);
  s.prepr(CoreHndl<CorePool>(new CorePool), 2);
  s.gainrp = true;
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock), g(kBlock);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) y[i] = s.tick_(i & 1, x[i], &g[i]);
    benchmark::DoNotOptimize(y.data());
    // The gains are a second output and need their own barrier, or their stores might be optimized
    // away.
    benchmark::DoNotOptimize(g.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_AdaaTickGainReport);

void BM_MemorylessTanh(benchmark::State& state) {
  const std::vector<double> x = signal();
  std::vector<double> y(kBlock);
  for (auto _ : state) {
    // Same input and block length as the shaper runs, so the per-item rates compare directly.
    for (int i = 0; i < kBlock; ++i) y[i] = std::tanh(x[i]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MemorylessTanh);

}  // namespace
