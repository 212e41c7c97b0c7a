// The clipper processors on one second of stereo 48 kHz audio in 64-frame
// calls, at factors 1 and 4: "basicclipper" side by side with a LADSPA hard
// limiter loaded from the system's plug-in folder (two mono instances;
// skipped when it is not installed); "basicclipper" and
// "basicsampledclipperfirz" (a two-curve set) each beside its oversampler
// alone, whose ratio gives the oversampler's share (share = 1 / ratio).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/ProcDrive.h"
#include "bench/SideBySide.h"

namespace {

using namespace procdrive;

// "basicclipper": curve mode 0 with the default shaper, ceiling 0 dB.
void BM_Basicclipper(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  Ours ours("basicclipper", static_cast<int32_t>(state.range(0)), {{4, 0.0}}, "", l, r);
  auto controls = [](const std::string& n) {
    return n.find("limit") != std::string::npos ? 0.0f : n.find("wet") != std::string::npos ? 1.0f : 0.0f;
  };
  LadspaRef refL("/usr/lib/ladspa/hard_limiter_1413.so", kRate, kBlock, l, l, controls);
  LadspaRef refR("/usr/lib/ladspa/hard_limiter_1413.so", kRate, kBlock, r, r, controls);
  if (!ours.ok || !refL.ok() || !refR.ok()) {
    state.SkipWithError(ours.ok ? "LADSPA hard limiter not installed" : "basicclipper did not prepare");
    return;
  }
  SideBySide::run(state, "swh_hardlimiter", [&] { ours.second(); }, [&] {
    refL.second();
    refR.second();
  });
}
BENCHMARK(BM_Basicclipper)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

// The oversampler's share of "basicclipper": the outside oversampler alone,
// with a block callback that does nothing, as the reference.
void BM_BasicclipperOversamplerShare(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  const int32_t f = static_cast<int32_t>(state.range(0));
  Ours full("basicclipper", f, {{4, 0.0}}, "", l, r);
  OvsOnly alone(false, f, l, r);
  if (!full.ok || !alone.ok()) {
    state.SkipWithError("basicclipper did not prepare");
    return;
  }
  SideBySide::run(state, "oversampler_alone", [&] { full.second(); }, [&] { alone.second(); });
  state.counters["share"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_BasicclipperOversamplerShare)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

// A two-curve set (soft knee and hard clip, morphed half-way), drive 3 dB.
const char* const kCurves =
    "<CONTENT><RATIO>a;b</RATIO><RATIOINPUT>-40;-30;-20;-10;0;10;20</RATIOINPUT>"
    "<RATIOOUTPUTa>0;0;0;-0.5;-3;-10;-20</RATIOOUTPUTa><RATIOOUTPUTb>0;0;0;0;0;-10;-20</RATIOOUTPUTb>"
    "<THRESHOLD>0</THRESHOLD><MAKEUP>0</MAKEUP><MIX>100</MIX><LISTENING>0</LISTENING><INPUT>3</INPUT>"
    "<OUTPUT>0</OUTPUT></CONTENT>";

// "basicsampledclipperfirz": the clipping stage with the per-sample hook,
// beside its own oversampler alone (same settings, a callback that does
// nothing): 1 / ratio is the oversampler's share.
void BM_Sampledclipperfirz(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  const int32_t f = static_cast<int32_t>(state.range(0));
  Ours full("basicsampledclipperfirz", f, {}, kCurves, l, r);
  OvsOnly alone(true, f, l, r);
  if (!full.ok || !alone.ok()) {
    state.SkipWithError("basicsampledclipperfirz did not prepare");
    return;
  }
  *full.s.params.at(5) = 0.5;
  full.def->update(&full.s, full.def.get(), 0.5, 1);
  SideBySide::run(state, "oversampler_alone", [&] { full.second(); }, [&] { alone.second(); });
  state.counters["share"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_Sampledclipperfirz)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

}  // namespace
