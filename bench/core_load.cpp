// Program loading of an engine instance, stereo 48 kHz blocks of 256 frames:
// - the worst block on the standby path while another thread loads programs
//   back to back, against the worst block with no load running (ratio =
//   loading over idle; a load must not stretch the audio thread's block);
// - the load of a four-element program (4096-tap kernels), side by side with
//   just reading its files from disk (ratio = load over the plain read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/SideBySide.h"
#include "tests/core/LoadRig.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kTaps = 4096;
constexpr int kElements = 4;

// Blocks: one host block on the instance, timed on the wall clock.
struct Blocks {
  std::vector<float> in = std::vector<float>(kFrames, 0.25f), out = std::vector<float>(2 * kFrames, 0.0f);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data() + kFrames};
  double worst = 0.0;
  void run(CorePrcs& p) {
    const auto t0 = std::chrono::steady_clock::now();
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = kFrames});
    worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
};

void BM_StandbyBlockWhileLoading(benchmark::State& state) {
  LoadRig rig;
  auto p = rig.running("<FADEINBYPASS>1000</FADEINBYPASS>");
  if (!LoadRig::bootall(*p)) {
    state.SkipWithError("boot failed");
    return;
  }
  // Standby for the whole run: every block takes the standby ring path.
  p->smpby(true, 0, false);
  Blocks idle, loading;
  for (int k = 0; k < 64; ++k) idle.run(*p);  // settle the crossfade
  idle.worst = 0.0;

  std::atomic<bool> stop{false};
  std::atomic<int64_t> loads{0};
  std::thread loader([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->loadp(k % 2, true, false, false, false);
      ++loads;
    }
  });
  // One benchmark iteration: blocks while 20 loads run back to back.
  int64_t blocks = 0;
  for (auto _ : state) {
    const int64_t until = loads.load() + 20;
    while (loads.load() < until) {
      loading.run(*p);
      ++blocks;
    }
  }
  stop = true;
  loader.join();
  for (int64_t k = 0; k < blocks; ++k) idle.run(*p);
  state.counters["worst_loading_us"] = loading.worst;
  state.counters["worst_idle_us"] = idle.worst;
  state.counters["ratio"] = idle.worst > 0.0 ? loading.worst / idle.worst : 0.0;
  state.counters["loads"] = static_cast<double>(loads.load());
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["silent"] = static_cast<double>(p->silentcount().load());
}

// kernel: a decaying pseudo-random kernel of kTaps samples in [-0.5, 0.5).
std::vector<double> kernel(uint32_t seed) {
  testsig::Lcg g(seed);
  std::vector<double> k(kTaps);
  for (int32_t i = 0; i < kTaps; ++i) k[static_cast<std::size_t>(i)] = 0.5 * g.uniform() * (1.0 - i / 4096.0);
  return k;
}

void BM_FourElementLoad(benchmark::State& state) {
  LoadRig rig;
  auto p = rig.running();
  if (!LoadRig::bootall(*p)) {
    state.SkipWithError("boot failed");
    return;
  }
  // Slot 1: a plain program over four WAV files in the vector folder.
  std::string body = "<NAME>Four</NAME>";
  std::vector<std::string> files{rig.datadir + "Programs/four.xml"};
  for (int e = 1; e <= kElements; ++e) {
    const std::string wav = "k" + std::to_string(e) + ".wav";
    rig.write("Vectors/" + wav, testsig::wavimage({kernel(2u * e), kernel(2u * e + 1)}, 48000, 32));
    files.push_back(rig.datadir + "Vectors/" + wav);
    body += "<H" + std::to_string(e) + "><ELEMENT><VECTOR><ELEMENT><FILENAME>" + wav +
            "</FILENAME></ELEMENT></VECTOR></ELEMENT></H" + std::to_string(e) + ">";
  }
  const std::string text = "<PROGRAM>" + body + "</PROGRAM>";
  rig.lib->slots[1] = mkslot("Four", "four.xml", "0", text);
  rig.write("Programs/four.xml", text);
  rig.container("Vectors/four.T2V", "four.wav", "RIFF");
  if (!p->loadp(1, false, false, false, false) || p->elementcount() != kElements) {
    state.SkipWithError("the four-element program does not load");
    return;
  }
  bool ok = true;
  SideBySide::run(
      state, "read_files", [&] { ok = p->loadp(1, false, false, false, false) && ok; },
      [&] {
        for (const std::string& f : files) benchmark::DoNotOptimize(TempDir::read(f));
      });
  if (!ok) state.SkipWithError("a load failed");
}

}  // namespace

BENCHMARK(BM_StandbyBlockWhileLoading)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourElementLoad)->Unit(benchmark::kMillisecond);
