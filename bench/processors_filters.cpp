// The equaliser and saturator processors on one second of stereo 48 kHz
// audio in 64-frame calls: "simplefilter" with three peaking bands side by
// side with a LADSPA triple-band parametric equaliser loaded from the
// system's plug-in folder (two mono instances; skipped when it is not
// installed), and "simpleultrasatu" (two stages, emphasis, two bands) at
// factors 1 and 4 beside its oversampler alone, whose ratio gives the
// oversampler's share (share = 1 / ratio).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/ProcDrive.h"
#include "bench/SideBySide.h"

namespace {

using namespace procdrive;

std::string band(const char* freq) {
  return std::string("<CONTENT><TYPE>0</TYPE><FREQUENCY>") + freq +
         "</FREQUENCY><Q>1</Q><GAIN>3</GAIN><LISTENING>0</LISTENING></CONTENT>";
}

void BM_Simplefilter(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 0.5), r = testsig::noise(kRate, 2, 0.5);
  // Three bands on two channels, 1 ms smoothing.
  Ours ours("simplefilter", 3, {{2, 3.0}, {3, 2.0}, {4, 1000.0}}, band("1000"), l, r, {band("3000"), band("6000")});
  auto controls = [](const std::string& n) {
    if (n.find("gain") != std::string::npos) return n.find("band") != std::string::npos ? 3.0f : 0.0f;
    if (n.find("band 1 freq") != std::string::npos) return 1000.0f;
    if (n.find("band 2 freq") != std::string::npos) return 3000.0f;
    if (n.find("band 3 freq") != std::string::npos) return 6000.0f;
    if (n.find("low-shelving freq") != std::string::npos) return 100.0f;
    if (n.find("high-shelving freq") != std::string::npos) return 10000.0f;
    if (n.find("bandwidth") != std::string::npos) return 1.0f;
    return 0.5f;  // shelf slopes
  };
  LadspaRef refL("/usr/lib/ladspa/triple_para_1204.so", kRate, kBlock, l, l, controls);
  LadspaRef refR("/usr/lib/ladspa/triple_para_1204.so", kRate, kBlock, r, r, controls);
  if (!ours.ok || !refL.ok() || !refR.ok()) {
    state.SkipWithError(ours.ok ? "LADSPA triple-band parametric not installed" : "simplefilter did not prepare");
    return;
  }
  SideBySide::run(state, "swh_triplepara", [&] { ours.second(); }, [&] {
    refL.second();
    refR.second();
  });
}
BENCHMARK(BM_Simplefilter)->Unit(benchmark::kMicrosecond);

// A stage that takes up to 6 dB off loud samples, with detector times.
const char* const kStage =
    "<CONTENT><TYPE>%</TYPE><RATIO>1</RATIO><RATIOINPUT>-40;-20;0;20</RATIOINPUT>"
    "<RATIOOUTPUT1>0;0;-3;-6</RATIOOUTPUT1><THRESHOLD>0</THRESHOLD><MAKEUP>0</MAKEUP><MIX>100</MIX>"
    "<ATTACK>1</ATTACK><RELEASE>20</RELEASE><LISTENING>0</LISTENING></CONTENT>";

std::string stage(char type) {
  std::string t(kStage);
  t[t.find('%')] = type;
  return t;
}

void BM_UltrasatuOversamplerShare(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.0), r = testsig::noise(kRate, 2, 1.0);
  const int32_t f = static_cast<int32_t>(state.range(0));
  const std::string bands =
      "<CONTENT><TYPE>0;2</TYPE><FREQUENCY>800;6000</FREQUENCY><Q>1;1</Q><GAIN>4;-3</GAIN></CONTENT>";
  Ours full("simpleultrasatu", f, {{3, 2.0}, {4, 2000.0}, {5, 6.0}, {6, 0.7}, {18, 3.0}}, stage('0'), l, r,
            {stage('1'), bands});
  OvsOnly alone(true, f, l, r);
  if (!full.ok || !alone.ok()) {
    state.SkipWithError("simpleultrasatu did not prepare");
    return;
  }
  SideBySide::run(state, "oversampler_alone", [&] { full.second(); }, [&] { alone.second(); });
  state.counters["share"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_UltrasatuOversamplerShare)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

}  // namespace
