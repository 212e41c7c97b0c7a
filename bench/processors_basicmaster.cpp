// The chain runner "basicmaster" on one second of stereo 48 kHz audio in
// blocks of 64 with a control tick per block:
// - Chain: a master running three gain members against the same three
//   instances called directly one after the other (the reference); the
//   ratio is the master's overhead (aim: at most 1.2).
// - Crossfade: an asynchronous master in the middle of a crossfade (both
//   chains run, two buffer copies and the blend per block) against the same
//   master while nothing is pending.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/processors/CoreEmfa.h"
#include "tests/processors/MasterRig.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr size_t kBlock = 64;

// Three gain members in sub-block mode (64) and a master on them.
struct Setup {
  rig::Program p{1000, 1};
  CoreMins* master = nullptr;
  std::vector<double> src[2], buf[2];

  Setup(std::vector<std::pair<int, double>> consts, const std::string& xf = "") {
    for (int n = 1; n <= 3; ++n) p.member(n, 1.0 - 0.1 * n, 0, 0, 64, true, 64);
    consts.push_back({1, 64});
    master = &p.master(10, "1;2;3", consts, xf);
    master->prepr(kRate, kBlock, p.fsys, 0);
    master->ctlup(0.0, 0, 0, 0);
    src[0] = buf[0] = testsig::noise(kRate, 1, 0.5);
    src[1] = buf[1] = testsig::noise(kRate, 2, 0.5);
  }
  bool ok() const { return master->prepared(); }

  void viaMaster() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      master->ctlup(0.0, 0, 0, 0);
      master->procs(buf[0].data() + at, buf[1].data() + at, kBlock, nullptr, nullptr, 0, 0);
    }
  }
  void direct() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock)
      for (int n = 0; n < 3; ++n) {
        p.ins[n]->ctlup(0.0, 1, 0, 0);
        p.ins[n]->procs(buf[0].data() + at, buf[1].data() + at, kBlock, nullptr, nullptr, 1, 0);
      }
  }
};

void BM_BasicmasterChain(benchmark::State& state) {
  Setup s({});
  if (!s.ok()) {
    state.SkipWithError("basicmaster not prepared");
    return;
  }
  SideBySide::run(state, "direct", [&] { s.viaMaster(); }, [&] { s.direct(); });
}
BENCHMARK(BM_BasicmasterChain)->Unit(benchmark::kMicrosecond);

void BM_BasicmasterCrossfade(benchmark::State& state) {
  const std::string xf =
      "<TRANSFORM1>1;0.5</TRANSFORM1><EXTERNALTRANSFORM1>2</EXTERNALTRANSFORM1>"
      "<CONSTTRANSFORM1>1</CONSTTRANSFORM1><TYPETRANSFORM1>0</TYPETRANSFORM1>";
  // A crossfade of 100 s that stays in progress for the whole run.
  Setup fading({{6, 1}, {9, 100000000}}, xf);
  Setup steady({{6, 1}}, xf);
  if (!fading.ok() || !steady.ok()) {
    state.SkipWithError("basicmaster not prepared");
    return;
  }
  auto& w = *static_cast<CoreEmfa*>(fading.master->stb().priv0);
  for (int i = 0; i < 5000 && w.nextchains() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (w.nextchains() == 0) {
    state.SkipWithError("no crossfade started");
    return;
  }
  // The steady master's first swap goes through before timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SideBySide::run(state, "steady", [&] { fading.viaMaster(); }, [&] { steady.viaMaster(); });
}
BENCHMARK(BM_BasicmasterCrossfade)->Unit(benchmark::kMicrosecond);

}  // namespace
