// The clipper processors on one second of stereo 48 kHz audio in 64-frame
// calls, at factors 1 and 4: "basicclipper" side by side with a LADSPA hard
// limiter loaded from the system's plug-in folder (two mono instances;
// skipped when it is not installed), and "basicclipper" beside itself with
// the curve passing every sample, whose ratio gives the oversampler's share
// (share = 1 / ratio).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/SideBySide.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

// One processor of the registry driven through its callbacks: CONST1 64
// frames, CONST2 the factor, further constants as given, the oversampling
// kernel as the first wave and an optional parameter document.
struct Ours {
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  std::vector<double> src[2], buf[2];
  bool ok = false;

  Ours(const char* name, int32_t factor, const std::vector<std::pair<int, double>>& consts, const std::string& doc,
       const std::vector<double>& l, const std::vector<double>& r) {
    def = CoreMreg::built(name);
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    *s.consts.at(0) = kBlock;
    *s.consts.at(1) = factor;
    for (const auto& c : consts) *s.consts.at(static_cast<uint32_t>(c.first - 1)) = c.second;
    const std::vector<double> k = testsig::ovsKernel(factor);
    CoreVect<double>& w = *s.waves.at(0);
    w.resize(static_cast<uint32_t>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) *w.at(static_cast<uint32_t>(i)) = k[i];
    CoreVect<uint8_t>& d = *s.docs.at(0);
    d.resize(static_cast<uint32_t>(doc.size()));
    for (size_t i = 0; i < doc.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(doc[i]);
    s.rview();
    *s.params.at(0) = 0.5;  // threshold -6 dB
    *s.params.at(1) = 0.25;
    ok = def.valid() && def->init(&s) >= 0;
    if (ok) def->update(&s, def.get(), 0.5, 1);
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~Ours() {
    if (ok) def->release(&s, def.get());
  }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      def->process(&s, ch, kBlock, def.get());
    }
  }
};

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

// The oversampler's share of "basicclipper": the same processor with a curve
// mode that passes the samples (oversampling alone) as the reference.
void BM_BasicclipperOversamplerShare(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  const int32_t f = static_cast<int32_t>(state.range(0));
  Ours full("basicclipper", f, {{4, 0.0}}, "", l, r);
  Ours pass("basicclipper", f, {{4, 0.0}, {7, 4.0}}, "", l, r);
  if (!full.ok || !pass.ok) {
    state.SkipWithError("basicclipper did not prepare");
    return;
  }
  SideBySide::run(state, "oversampling_only", [&] { full.second(); }, [&] { pass.second(); });
  state.counters["share"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_BasicclipperOversamplerShare)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

}  // namespace
