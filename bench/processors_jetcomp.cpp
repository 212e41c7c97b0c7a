// "jetcomp" on one second of stereo 48 kHz audio in 64-frame calls, at
// factors 1, 2 and 4, side by side with the LADSPA SC4 compressor at like
// settings (peak detection, threshold -20 dB, ratio 4, attack 10 ms, release
// 100 ms, no makeup; skipped when the plug-in is not installed). Ours runs
// linked with a 1 ms look-ahead and a second-order sidechain high-pass.
// "jetrawcomp" likewise at factor 1 with the same hard knee tabulated as a
// gain curve, and "jetrawdcomp" alone (linked, mid/side at balance 0.5) at
// factors 1 and 4.
// Also the look-ahead ramp on a steadily falling gain, its slowest case: every
// new reduction walks the whole ramp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/SideBySide.h"
#include "engine/blocks/CoreLkrp.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

const char* kDoc =
    "<CONTENT><THRESHOLD>-20</THRESHOLD><RATIO>4</RATIO><ATTACK>10</ATTACK><RELEASE>100</RELEASE>"
    "<MAKEUP>0;</MAKEUP><MIX>100</MIX><HPF>20</HPF><LOOKAHEAD>1</LOOKAHEAD><LISTENING>0;</LISTENING>"
    "<ENVELOPEWEIGHT>1</ENVELOPEWEIGHT><ATTACKWEIGHT>1</ATTACKWEIGHT><RELEASEWEIGHT>1</RELEASEWEIGHT></CONTENT>";

// The same hard knee as a gain curve: level over the threshold -60..40 dB.
const char* kRawDoc =
    "<CONTENT><THRESHOLD>-20</THRESHOLD><RATIO>K</RATIO><ATTACK>10</ATTACK><RELEASE>100</RELEASE>"
    "<MAKEUP>0;</MAKEUP><MIX>100</MIX><HPF>20</HPF><LOOKAHEAD>1</LOOKAHEAD><LISTENING>0;</LISTENING>"
    "<ENVELOPEWEIGHT>1</ENVELOPEWEIGHT><ATTACKWEIGHT>1</ATTACKWEIGHT><RELEASEWEIGHT>1</RELEASEWEIGHT>"
    "<RATIOINPUT>-60;-50;-40;-30;-20;-10;0;10;20;30;40</RATIOINPUT>"
    "<RATIOOUTPUTK>0;0;0;0;0;0;0;-7.5;-15;-22.5;-30</RATIOOUTPUTK><THRESHOLDOFFSET>0</THRESHOLDOFFSET>"
    "<RATIOWEIGHT>NULL</RATIOWEIGHT><MS>-1;1</MS></CONTENT>";

// A signal whose level moves: noise under a slow 2 Hz swell of 30 dB.
std::vector<double> program(uint32_t seed) {
  auto v = testsig::noise(kRate, seed, 1.0);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] *= std::pow(10.0, (-30.0 + 15.0 * (1.0 + std::sin(2.0 * testsig::kPi * 2.0 * i / kRate))) / 20.0);
  return v;
}

struct Ours {
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  std::vector<double> src[2], buf[2];
  std::vector<double> work[4];

  Ours(int32_t factor, const std::vector<double>& l, const std::vector<double>& r, const char* name = "jetcomp",
       const char* text = kDoc)
      : def(CoreMreg::built(name)) {
    double* c = s.consts.at(0);
    c[0] = kBlock;
    c[1] = factor;
    c[2] = 2;   // sidechain filter order
    c[4] = 1;   // linked
    c[7] = 48;  // 1 ms look-ahead
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    const auto k = testsig::ovsKernel(factor);
    CoreVect<double>& w = *s.waves.at(0);
    w.resize(static_cast<uint32_t>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) *w.at(static_cast<uint32_t>(i)) = k[i];
    const std::string doc(text);
    CoreVect<uint8_t>& d = *s.docs.at(0);
    d.resize(static_cast<uint32_t>(doc.size()));
    for (size_t i = 0; i < doc.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(doc[i]);
    s.rview();
    ok = def->init(&s) >= 0;
    if (ok) {
      *s.params.at(14) = 0.75;  // mid/side balance 0.5 where the processor has one
      def->update(&s, def.get(), 0.5, 1);
    }
    for (auto& w : work) w.assign(kBlock, 0.0);
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~Ours() {
    if (ok) def->release(&s, def.get());
  }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at + kBlock <= buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, work[0].data(), work[1].data(),
                       work[2].data(), work[3].data()};
      def->process(&s, ch, kBlock, def.get());
    }
  }
  bool ok = false;
};

float sc4Control(const std::string& n) {
  if (n.find("rms") != std::string::npos) return 0.0f;  // peak
  if (n.find("attack") != std::string::npos) return 10.0f;
  if (n.find("release") != std::string::npos) return 100.0f;
  if (n.find("threshold") != std::string::npos) return -20.0f;
  if (n.find("ratio") != std::string::npos) return 4.0f;
  if (n.find("knee") != std::string::npos) return 1.0f;  // its hardest knee
  return 0.0f;
}

void BM_Jetcomp(benchmark::State& state) {
  const auto l = program(1), r = program(2);
  Ours ours(static_cast<int32_t>(state.range(0)), l, r);
  LadspaRef ref("/usr/lib/ladspa/sc4_1882.so", kRate, kBlock, l, r, &sc4Control);
  if (!ours.ok || !ref.ok()) {
    state.SkipWithError(ours.ok ? "LADSPA SC4 compressor not installed" : "jetcomp did not prepare");
    return;
  }
  SideBySide::run(state, "swh_sc4", [&] { ours.second(); }, [&] { ref.second(); });
}
BENCHMARK(BM_Jetcomp)->Arg(1)->Arg(2)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

void BM_Jetrawcomp(benchmark::State& state) {
  const auto l = program(1), r = program(2);
  Ours ours(static_cast<int32_t>(state.range(0)), l, r, "jetrawcomp", kRawDoc);
  LadspaRef ref("/usr/lib/ladspa/sc4_1882.so", kRate, kBlock, l, r, &sc4Control);
  if (!ours.ok || !ref.ok()) {
    state.SkipWithError(ours.ok ? "LADSPA SC4 compressor not installed" : "jetrawcomp did not prepare");
    return;
  }
  SideBySide::run(state, "swh_sc4", [&] { ours.second(); }, [&] { ref.second(); });
}
BENCHMARK(BM_Jetrawcomp)->Arg(1)->ArgName("f")->Unit(benchmark::kMicrosecond);

// One second of stereo through linked "jetrawdcomp" with mid/side active.
void BM_Jetrawdcomp(benchmark::State& state) {
  const auto l = program(1), r = program(2);
  Ours ours(static_cast<int32_t>(state.range(0)), l, r, "jetrawdcomp", kRawDoc);
  if (!ours.ok) {
    state.SkipWithError("jetrawdcomp did not prepare");
    return;
  }
  for (auto _ : state) {
    ours.second();
    benchmark::DoNotOptimize(ours.buf[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_Jetrawdcomp)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

// The ramp on one second of a gain falling by 0.001 dB per sample.
void BM_LookaheadRampFalling(benchmark::State& state) {
  const int32_t m = static_cast<int32_t>(state.range(0));
  CoreLkrp ramp(CoreHndl<CorePool>(new CorePool));
  ramp.setup(m);
  std::vector<double> g(kRate);
  for (size_t i = 0; i < g.size(); ++i) g[i] = std::pow(10.0, -0.001 * static_cast<double>(i) / 20.0);
  double sink = 0.0;
  for (auto _ : state) {
    ramp.clear();
    for (double v : g) sink += ramp.tick_(v);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_LookaheadRampFalling)->Arg(48)->Arg(480)->ArgName("ramp")->Unit(benchmark::kMicrosecond);

}  // namespace
