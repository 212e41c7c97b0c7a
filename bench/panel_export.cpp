// The display export the editor reads (message 100104): every glyph slot of
// the default screen with its lower rows (3190 slots, text on every row,
// some cells blinking) filled from the screen, side by side with glibc's
// memcpy of the same 25,520 bytes, the floor of any export that hands the
// editor its values.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/panel/DsifBase.h"

namespace {

void BM_PanelExport(benchmark::State& state) {
  CoreHndl<CoreScrn> s(new CoreScrn(CoreHndl<CoreBlnk>(new CoreBlnk()), 58, 14, 49, 3));
  for (int16_t y = 0; y < 17; ++y) {
    s->prtat("Program 12 -- Input level 0.75 dB; output: (L) |||| (R) ||||", 0, y, 0, y % 4 == 0 ? 1 : 0, false);
    if (y % 3 == 0) s->prtat("TITLE", 40, y, 1, 0, false);
  }
  s->prtat("BIG", 2, 2, 2, 1, false);
  DsifBase d(CoreHndl<CoreEnln>(), s, nullptr);
  CoreDgrd g;
  d.mkgrd(g);
  std::vector<double> src(g.values.size(), 0.25), dst(g.values.size());
  SideBySide::run(
      state, "memcpy", [&] { d.mtrdt(g); benchmark::DoNotOptimize(g.values.data()); },
      [&] {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
        benchmark::DoNotOptimize(dst.data());
      });
  state.counters["slots"] = static_cast<double>(g.slots);
}
BENCHMARK(BM_PanelExport)->Unit(benchmark::kMicrosecond);

}  // namespace
