// Per-sample cost of each saturation shaper of the registry, called through
// its transfer-function pointer as the clipper curve engine calls it, side
// by side with a plain std::tanh loop over the same block (ratio = shaper /
// tanh). "sampled" runs with an eight-point user curve. ours_us and tanh_us
// are per block of 512 samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/dsp/CorePwlc.h"
#include "engine/dsp/CoreShpp.h"
#include "engine/dsp/UserCurve.h"
#include "engine/processors/CoreShpr.h"
#include "engine/runtime/CoreHndl.h"

namespace {

constexpr int kBlock = 512;

// A signal that spends time on both sides of shape a and in every segment.
std::vector<double> signal() {
  std::vector<double> x(kBlock);
  for (int i = 0; i < kBlock; ++i) x[i] = 1.2 * std::sin(0.031 * i) + 0.1 * std::sin(0.7 * i);
  return x;
}

struct Curve : UserCurve {
  std::vector<std::pair<double, double>> pts{{-40.0, 1.0}, {-30.0, 0.98}, {-20.0, 0.95}, {-12.0, 0.9},
                                             {-6.0, 0.8},  {-3.0, 0.7},   {-1.0, 0.6},   {0.0, 0.55}};
  const UserCurve* points() const noexcept override { return this; }
  uint32_t npts() const noexcept override { return static_cast<uint32_t>(pts.size()); }
  double level(uint32_t i) const noexcept override { return pts[i].first; }
  double value(uint32_t i) const noexcept override { return pts[i].second; }
};

void BM_Shaper(benchmark::State& state) {
  const CoreShpr reg;
  const uint32_t idx = static_cast<uint32_t>(state.range(0));
  state.SetLabel(CoreShpr::kNames[idx]);
  ShaperTable::Shaper s;
  reg.pick(CoreStrg(CoreShpr::kNames[idx]), s);
  CoreShpp p;
  p.a = 0.5;
  p.b = 0.5;
  Curve user;
  p.curve = CoreHndl<CorePwlc>(new CorePwlc());
  p.ready = p.curve->build(&user) ? 1 : 0;
  s.init(&p, 0.0, 0.0);

  const std::vector<double> x = signal();
  std::vector<double> y(kBlock), r(kBlock);
  // Volatile so the call stays indirect, as in the curve engine.
  ShprXfer volatile xfer = s.xfer;
  SideBySide::run(
      state, "tanh",
      [&] {
        const ShprXfer f = xfer;
        for (int i = 0; i < kBlock; ++i) y[i] = f(&p, x[i]);
        benchmark::DoNotOptimize(y.data());
      },
      [&] {
        for (int i = 0; i < kBlock; ++i) r[i] = std::tanh(x[i]);
        benchmark::DoNotOptimize(r.data());
      });
}
BENCHMARK(BM_Shaper)->DenseRange(0, CoreShpr::kCount - 1)->ArgName("shaper");

}  // namespace
