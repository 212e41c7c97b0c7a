// How long a host's thread waits in the effect's first program selection and
// in a state restore (effSetProgram, effSetChunk), each on a freshly opened
// instance at 48 kHz in the VST 2.4 test host; beside it the same host
// restoring a state saved by Debian's LSP stereo limiter (lsp-plugins-vst),
// when installed. The loading of both runs after the call returns (each
// iteration waits for it outside the timed part); a state restore's call
// holds the quick look that decides its answer. Counter: milliseconds per
// call (goal: under 50 ms for both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int32_t kDynamics = 3;  // the demo library's compressor program

// The demo folder with the effect library beside its configuration.
const std::string& effectPath() {
  static TempDir dir;
  static std::string path;
  if (path.empty()) {
    std::string error;
    if (DemoLibrary::write(dir.path(), "talvoncore", error)) {
      path = dir / "talvoncore.so";
      std::filesystem::copy_file(TV_TALVONCORE, path);
    }
  }
  return path;
}

// The limiter of the LSP plug-ins as Debian installs it, or empty.
std::string limiterPath() {
  for (const char* p : {"/usr/lib/vst/lsp-plugins/limiter-stereo.so"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

std::unique_ptr<vsthost::VstHost> fresh(const std::string& path, std::string& error) {
  vsthost::HostScript s;
  s.rate = kRate;
  s.block = kBlock;
  auto h = vsthost::VstHost::load(path, error, s);
  if (!h) return h;
  h->open();
  h->setRate(kRate);
  h->setBlock(kBlock);
  h->resume();
  return h;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Request: 0 the first program selection, 1 a state restore.
void run(benchmark::State& state, const std::string& path, int request) {
  if (path.empty()) {
    state.SkipWithError("the effect library is not there");
    return;
  }
  std::string error;
  std::vector<uint8_t> saved;
  {
    auto h = fresh(path, error);
    if (!h) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (h->numPrograms() > kDynamics) h->setProgram(kDynamics);
    saved = h->chunk();
  }
  double total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto h = fresh(path, error);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (request == 0) h->setProgram(kDynamics);
    else h->setChunk(saved);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    total += ms(t1 - t0);
    (void)h->chunk();  // the load finishes before the instance goes
    h.reset();
    state.ResumeTiming();
  }
  state.counters["ms_per_call"] = total / static_cast<double>(state.iterations());
}

void BM_EffectFirstProgram(benchmark::State& s) { run(s, effectPath(), 0); }
void BM_EffectStateRestore(benchmark::State& s) { run(s, effectPath(), 1); }
void BM_LspLimiterStateRestore(benchmark::State& s) {
  const std::string p = limiterPath();
  if (p.empty()) {
    s.SkipWithError("lsp-plugins-vst is not installed");
    return;
  }
  run(s, p, 1);
}

}  // namespace

BENCHMARK(BM_EffectFirstProgram)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectStateRestore)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LspLimiterStateRestore)->Iterations(5)->Unit(benchmark::kMillisecond);
