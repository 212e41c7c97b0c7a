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
#include "bench/SideBySide.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/runtime/CorePool.h"
#include "kernels/TvExBr00/TvExBr00.h"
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

int32_t idle(void*, double**, int32_t) { return 0; }

// An oversampler alone on the same signal: the outside one, or an own
// CoreOvsm as "basicsampledclipperfirz" sets it up (direct stages), its
// block callback doing nothing.
struct OvsOnly {
  void* outside = nullptr;
  CoreOvsm* own = nullptr;
  std::vector<double> src[2], buf[2];

  OvsOnly(bool ownOvsm, int32_t factor, const std::vector<double>& l, const std::vector<double>& r) {
    if (ownOvsm) {
      OvsmSetup o;
      o.rate = kRate;
      o.frames = kBlock;
      o.factor = factor;
      o.callback = &idle;
      o.outputs = 2;
      o.minimum = 4;
      const std::vector<double> k = testsig::ovsKernel(factor);
      int32_t latency = 0;
      own = o.build(CoreHndl<CorePool>(new CorePool()), k.data(), static_cast<int32_t>(k.size()), &latency);
    } else {
      extrbridge_hovri(&outside, 2, kBlock, kRate, factor, &idle, nullptr);
    }
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~OvsOnly() {
    delete own;
    extrbridge_hovrf(outside);
  }
  bool ok() const { return own != nullptr || outside != nullptr; }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      if (own != nullptr)
        own->procs(ch, kBlock);
      else
        extrbridge_hovrp(outside, ch, kBlock);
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
