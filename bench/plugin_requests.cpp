// How long a host's thread waits in the effect's first program selection and
// in a state restore (effSetProgram, effSetChunk), each on a freshly opened
// instance at 48 kHz in the VST 2.4 test host; beside it the same host
// restoring a state saved by Debian's LSP stereo limiter (lsp-plugins-vst),
// when installed. The loading of both runs after the call returns (each
// iteration waits for it outside the timed part); a state restore's call
// holds the quick look that decides its answer. Counter: milliseconds per
// call (goal: under 50 ms for both).
//
// BM_StateRead: a state read (effGetChunk) of each demo program once it
// plays, on the host's thread, beside the same read of Debian's LSP
// "Impulse Responses Stereo" playing the Room program's kernel file, the two
// reads alternating; milliseconds per read of each, by the wall clock and by
// the host thread's processor time, and the ratios.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/LspChunk.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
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

// threadMs: the calling thread's processor time in milliseconds.
double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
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

// playing: plays blocks until `ready` answers yes (at most a minute); false
// when it never does.
template <class Ready>
bool playing(vsthost::VstHost& h, Ready ready) {
  std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) l[i] = r[i] = static_cast<float>(0.25 * std::sin(0.03 * i));
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    h.process(in, out, kBlock);
    if (ready(ol, orr)) return true;
  }
  return false;
}

void BM_StateRead(benchmark::State& state) {
  const std::string path = effectPath();
  const std::string lspPath = LspChunk::plugin("impulse-responses-stereo.so");
  if (path.empty() || lspPath.empty()) {
    state.SkipWithError("the effect library or lsp-plugins-vst is not there");
    return;
  }
  const std::string name = DemoLibrary::programs().at(static_cast<size_t>(state.range(0))).name;
  std::string error;
  auto ours = fresh(path, error);
  auto lsp = ours ? fresh(lspPath, error) : nullptr;
  if (!lsp) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int32_t index = ours->findProgram(name);
  const std::string wav = (std::filesystem::path(path).parent_path() / "data/Vectors/Room.wav").string();
  if (index < 0 || !lsp->setChunk(LspChunk::impulseStereo(lsp->uniqueId(), wav))) {
    state.SkipWithError("a subject could not be set up");
    return;
  }
  ours->setProgram(index);
  // Ours: its selection has run once it tells the host; LSP: its kernel is
  // loaded once it sounds.
  const bool up = playing(*ours, [&](auto&, auto&) { return ours->displayUpdates() > 0; }) &&
                  playing(*lsp, [](const std::vector<float>& a, const std::vector<float>& b) {
                    for (size_t i = 0; i < a.size(); ++i)
                      if (a[i] != 0.0f || b[i] != 0.0f) return true;
                    return false;
                  });
  if (!up) {
    state.SkipWithError("a subject never played its program");
    return;
  }
  // Wall clock, and the host thread's own processor time (what a loaded
  // machine's waits for a processor leave out).
  double a = 0.0, b = 0.0, ca = 0.0, cb = 0.0;
  for (auto _ : state) {
    const double c0 = threadMs();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours->chunk());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = threadMs();
    benchmark::DoNotOptimize(lsp->chunk());
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = threadMs();
    a += ms(t1 - t0);
    b += ms(t2 - t1);
    ca += c1 - c0;
    cb += c2 - c1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = a / n;
  state.counters["lsp_ms"] = b / n;
  state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
  state.counters["ours_cpu_ms"] = ca / n;
  state.counters["lsp_cpu_ms"] = cb / n;
  state.counters["cpu_ratio"] = cb > 0.0 ? ca / cb : 0.0;
  state.SetLabel(name);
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
BENCHMARK(BM_StateRead)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMillisecond);
