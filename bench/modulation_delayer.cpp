// Per-sample cost of the delayer stage against a plain two-channel ring delay
// (write, read at a fixed distance, wrap) on blocks of 4096 sample pairs:
//   BM_Steady: the delay set once (480 samples at 48 kHz, 96-sample fade);
//   BM_Moving: a control update every 32 samples with the delay source
//              changing each time, so a crossfade always runs; the ring
//              reference jumps to the same delays without a crossfade.
// Ours and the ring run on alternate blocks of one loop (SideBySide);
// ratio = delayer / ring.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/modulation/CoreDlyr.h"

namespace {

constexpr int kBlock = 4096;
constexpr int kMax = 480;
constexpr int kStep = 32;
constexpr double kRate = 48000.0;

// Ring: the reference, a plain delay line per channel.
struct Ring {
  std::vector<double> l = std::vector<double>(kMax + 1), r = std::vector<double>(kMax + 1);
  int w = 0, d = 0;
  void run(double* left, double* right, int n) {
    for (int k = 0; k < n; ++k) {
      l[w] = left[k];
      r[w] = right[k];
      int rd = w - d;
      if (rd < 0) rd += kMax + 1;
      left[k] = l[rd];
      right[k] = r[rd];
      w = w == kMax ? 0 : w + 1;
    }
  }
};

struct Bench {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CorePool> pool{new CorePool};
  CoreDlyr dlyr{pool, CoreStrg("DELAYER"), reg, reg->find_(CoreStrg("DELAYER1"), CoreStrg(""))};
  CoreMslt& mix{*reg->find_(CoreStrg("MIX1"), CoreStrg("BENCH"))};
  Ring ring;
  std::vector<double> ol = std::vector<double>(kBlock), orr = std::vector<double>(kBlock);
  std::vector<double> rl = std::vector<double>(kBlock), rr = std::vector<double>(kBlock);
  int64_t tick = 0;

  Bench() {
    reg->reset();
    mix.value.store(1.0);
    dlyr.setup(10000, 0, kMax, CoreStrg("MIX1"), 96, 0, false, false);
    dlyr.updte(kRate, 120);
    ring.d = kMax;
  }
  void fill() {
    for (int k = 0; k < kBlock; ++k) {
      ol[k] = rl[k] = std::sin(0.05 * k);
      orr[k] = rr[k] = std::cos(0.05 * k);
    }
  }
  // target: the delay source of the next control step, -0.5 .. +0.7.
  double target() { return -0.5 + 1.2 * std::fabs(std::sin(0.001 * static_cast<double>(++tick * kStep))); }
};

void BM_Steady(benchmark::State& state) {
  Bench b;
  b.fill();
  SideBySide::run(
      state, "ring",
      [&] {
        for (int k = 0; k < kBlock; ++k) b.dlyr.procs(&b.ol[k], &b.orr[k]);
        benchmark::DoNotOptimize(b.ol.data());
      },
      [&] {
        b.ring.run(b.rl.data(), b.rr.data(), kBlock);
        benchmark::DoNotOptimize(b.rl.data());
      });
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Steady);

void BM_Moving(benchmark::State& state) {
  Bench b;
  b.fill();
  std::vector<double> targets(kBlock / kStep);
  SideBySide::run(
      state, "ring",
      [&] {
        for (int k = 0; k < kBlock; k += kStep) {
          const double t = b.target();
          targets[k / kStep] = t;
          b.mix.value.store(t);
          b.dlyr.updte(kRate, 120);
          for (int j = k; j < k + kStep; ++j) b.dlyr.procs(&b.ol[j], &b.orr[j]);
        }
        benchmark::DoNotOptimize(b.ol.data());
      },
      [&] {
        for (int k = 0; k < kBlock; k += kStep) {
          b.ring.d = static_cast<int>(((targets[k / kStep] + 1.0) * 0.5) * kMax + 0.05);
          b.ring.run(&b.rl[k], &b.rr[k], kStep);
        }
        benchmark::DoNotOptimize(b.rl.data());
      });
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Moving);

}  // namespace
