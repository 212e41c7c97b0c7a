// The fitted hybrid filters at B = 256 on one second of stereo 48 kHz audio:
// "simplefiir" (one entry, its search finished, correcting with a kernel of
// kTaps taps) and "simplefircore6" (two entries combined into kTaps taps),
// each side by side with zita-convolver 4 convolving a kTaps-tap kernel at
// the same smallest partition; then, against the 5.33 ms period of a
// 256-frame block, the longest block of a "simplefiir" Q search (bursts of
// EPOCHSBLOCK + 1 iterations over a 16384-point analysis) and one rebuild
// of the combined kernel at NA (or N) = 16384 and 65536: the correction
// rebuild of "simplefiir" (two entries, CoreFiir::rbcor) and, for
// "simplefircore6", the update after an entry's coordinate moved with the
// block that blends its kernel and rebuilds the combined kernel.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/blocks/CoreFiir.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

#if defined(TALVON_HAVE_ZITA)
#include "bench/ZitaConv.h"
#endif

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;
constexpr int32_t kTaps = 8192;     // the correction (combined) kernel
constexpr int32_t kMaxPart = 8192;  // the convolvers' largest partition
constexpr int32_t kGrowth = 4;
constexpr double kPeriodMs = 1000.0 * kBlock / kRate;

using Keys = std::vector<std::pair<std::string, std::string>>;

// secs: seconds that read back as n samples.
std::string secs(int32_t n) { return std::to_string((n + 0.25) / kRate); }

std::string content(const Keys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

int64_t cpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Proc: a processor of the registry driven through its callbacks in blocks
// of kBlock frames, on kernels and documents of its own.
struct Proc {
  TempDir dir;
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  std::vector<double> l = testsig::noise(kRate, 1), r = testsig::noise(kRate, 2);
  std::vector<double> bl = std::vector<double>(kBlock), br = std::vector<double>(kBlock);
  bool ok = false;

  explicit Proc(const char* name) {
    def = CoreMreg::built(name);
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    s.folder = CoreStrg((dir.path() + "/").c_str());
  }
  ~Proc() {
    if (ok) def->release(&s, def.get());
  }
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  double& c(int n) { return *s.consts.at(static_cast<uint32_t>(n - 1)); }
  double& p(int i) { return *s.params.at(static_cast<uint32_t>(i)); }
  void doc(uint32_t i, const Keys& keys) {
    const std::string t = content(keys);
    CoreVect<uint8_t>& d = *s.docs.at(i);
    d.resize(static_cast<uint32_t>(t.size()));
    for (size_t k = 0; k < t.size(); ++k) *d.at(static_cast<uint32_t>(k)) = static_cast<uint8_t>(t[k]);
  }
  void start() {
    s.rview();
    ok = def.valid() && def->init(&s) >= 0;
    if (ok) def->update(&s, def.get(), 0.5, 1);
  }
  // block: the block at frame `at` of the source through the processor.
  void block(int32_t at) {
    std::copy(l.begin() + at, l.begin() + at + kBlock, bl.begin());
    std::copy(r.begin() + at, r.begin() + at + kBlock, br.begin());
    double* w[6] = {bl.data(), br.data(), nullptr, nullptr, nullptr, nullptr};
    def->process(&s, w, kBlock, def.get());
    benchmark::DoNotOptimize(bl.data());
    benchmark::DoNotOptimize(br.data());
  }
  void second() {
    for (int32_t at = 0; at + kBlock <= kRate; at += kBlock) block(at);
  }
};

// peakKernel: a peaking biquad (1 kHz, +8 dB, Q 1.2) behind `delay`
// samples, n taps.
std::vector<double> peakKernel(int32_t n, int32_t delay, double f = 1000.0) {
  const double A = std::pow(10.0, 8.0 / 40.0), w = 2.0 * testsig::kPi * f / kRate;
  const double cs = std::cos(w), al = std::sin(w) / (2.0 * 1.2);
  const double a0 = 1 + al / A, b0 = (1 + al * A) / a0, b1 = -2 * cs / a0, b2 = (1 - al * A) / a0;
  const double a1 = -2 * cs / a0, a2 = (1 - al / A) / a0;
  std::vector<double> k(static_cast<size_t>(n), 0.0);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int32_t i = delay; i < n; ++i) {
    const double x = i == delay ? 1.0 : 0.0;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    k[static_cast<size_t>(i)] = y;
  }
  return k;
}

// Fiir: "simplefiir" with `entries` entries of one coordinate (the gain,
// blending a flat and a peaking kernel), an analysis of 1 << order points,
// a correction of `taps` taps and the search settings given.
struct Fiir : Proc {
  Fiir(int32_t entries, int32_t order, int32_t taps, const std::string& epochs = "1",
       const std::string& burst = "0")
      : Proc("simplefiir") {
    constexpr int32_t kLen = 960, kOffset = 48;
    std::vector<double> flat(kLen, 0.0);
    flat[kOffset] = 1.0;
    writeWavF64(dir / "flat.wav", {flat});
    for (int32_t j = 0; j < entries; ++j) {
      std::string file = "peak";
      file += std::to_string(j);
      file += ".wav";
      writeWavF64(dir / file, {peakKernel(kLen, kOffset, 1000.0 * (j + 1))});
      doc(static_cast<uint32_t>(j), {{"LENGTH", "0.02"}, {"OFFSET", "0.001"}, {"H1H", "A"}, {"H1HWEIGHT", "0;"},
                                     {"H1HAWEIGHT", "0;0.5;1"}, {"H1HAOUTPUT", "flat.wav;flat.wav;" + file},
                                     {"ANALYZEORDER", std::to_string(order)}, {"PARAMETERGAIN", "0"},
                                     {"PARAMETERFREQUENCY", "5"}, {"PARAMETERSWITCHMODE", "-1"},
                                     {"PARAMETERGAINPRECISION", "0.05"}, {"DEFAULTQ", "0.7"},
                                     {"PARAMETERQSTEP", "0.25"}, {"EPOCHSPERSAMPLE", epochs},
                                     {"EPOCHSBLOCK", burst}, {"ERRORPC", "0.01"}, {"TYPE", "0"}, {"HPF", "20"},
                                     {"LPF", "20000"}});
      p(j * 2) = 1.0;  // the peaking kernel
    }
    // The correction starts at the entries' offset sum.
    doc(static_cast<uint32_t>(entries), {{"LENGTH", secs(taps)}});
    c(1) = kBlock;
    c(3) = entries;
    c(4) = 2;
    c(5) = 1;
    c(6) = entries + 1;
    c(7) = 1;
    c(11) = kBlock;
    c(12) = kMaxPart;
    c(13) = kGrowth;
    start();
  }
  CoreFiir& engine() { return *static_cast<CoreFiir*>(s.priv0); }
  // settle: blocks until no Q search is pending.
  void settle() {
    for (int32_t n = 0; n < 2000 && searching(); ++n) block(0);
  }
  bool searching() {
    for (int32_t j = 0; j < engine().entries; ++j) {
      if (engine().fitter(j).pending != 0) return true;
    }
    return false;
  }
};

// Core6: "simplefircore6" with two stereo entries of `len` taps, each a
// set of two kernels blended by its coordinate, combined into `taps` taps.
struct Core6 : Proc {
  Core6(int32_t len, int32_t taps) : Proc("simplefircore6") {
    for (uint32_t j = 0; j < 2; ++j) {
      // (Appended piecewise: g++ 12 warns falsely on the joined temporaries.)
      std::string a = "a", b = "b";
      a += std::to_string(j);
      a += ".wav";
      b += std::to_string(j);
      b += ".wav";
      writeWavF64(dir / a, {testsig::noise(static_cast<size_t>(len), 10 + j, 0.05),
                            testsig::noise(static_cast<size_t>(len), 20 + j, 0.05)});
      writeWavF64(dir / b, {testsig::noise(static_cast<size_t>(len), 30 + j, 0.05),
                            testsig::noise(static_cast<size_t>(len), 40 + j, 0.05)});
      doc(j, {{"LENGTH", secs(len)}, {"H1H", "S"}, {"H1HWEIGHT", "0;"}, {"H1HSOUTPUT", a + ";" + b},
              {"H1HSWEIGHT", "0;1"}});
    }
    doc(2, {{"LENGTH", secs(taps)}});
    c(3) = 1;
    c(6) = 2;
    c(7) = 2;
    c(8) = 3;
    c(11) = kBlock;
    c(12) = kMaxPart;
    c(13) = kGrowth;
    p(0) = 0.3;
    p(2) = 0.6;
    start();
  }
};

#if defined(TALVON_HAVE_ZITA)
void BM_SimplefiirVsZita(benchmark::State& state) {
  Fiir ours(1, 14, kTaps);
  if (!ours.ok) {
    state.SkipWithError("simplefiir init failed");
    return;
  }
  ours.settle();
  ZitaConv zita(ours.engine().LC, kBlock, kMaxPart);
  SideBySide::run(state, "zita", [&] { ours.second(); }, [&] { zita.second(); }, true);
  state.counters["taps"] = ours.engine().LC;
}
BENCHMARK(BM_SimplefiirVsZita)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Simplefircore6VsZita(benchmark::State& state) {
  Core6 ours(4096, kTaps);
  if (!ours.ok) {
    state.SkipWithError("simplefircore6 init failed");
    return;
  }
  ZitaConv zita(kTaps, kBlock, kMaxPart);
  SideBySide::run(state, "zita", [&] { ours.second(); }, [&] { zita.second(); }, true);
  state.counters["taps"] = kTaps;
}
BENCHMARK(BM_Simplefircore6VsZita)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The longest block (process call) while a Q search runs, from the gain
// change's update on, against the block period; searches of 0.02
// iterations per sample in bursts above 8.
void BM_SimplefiirSearchBurst(benchmark::State& state) {
  Fiir ours(1, 14, kTaps, "0.02", "8");
  if (!ours.ok) {
    state.SkipWithError("simplefiir init failed");
    return;
  }
  ours.settle();
  int64_t longest = 0, update = 0;
  double gain = 1.0;
  for (auto _ : state) {
    gain = gain == 1.0 ? 0.1 : 1.0;
    ours.p(0) = gain;
    const int64_t t0 = cpuNs();
    ours.def->update(&ours.s, ours.def.get(), 0.5, 1);
    update = std::max(update, cpuNs() - t0);
    for (int32_t n = 0; n < 4000 && ours.searching(); ++n) {
      const int64_t b0 = cpuNs();
      ours.block(0);
      longest = std::max(longest, cpuNs() - b0);
    }
  }
  state.counters["burst_ms"] = static_cast<double>(longest) / 1e6;
  state.counters["refit_update_ms"] = static_cast<double>(update) / 1e6;
  state.counters["period_ms"] = kPeriodMs;
  state.counters["ratio"] = static_cast<double>(longest) / 1e6 / kPeriodMs;
}
BENCHMARK(BM_SimplefiirSearchBurst)->Unit(benchmark::kMillisecond)->Iterations(4);

// One correction rebuild of two entries at NA points (two forward FFTs, the
// spectral product, one inverse, two section runs, the convolvers' loads).
void BM_SimplefiirRebuild(benchmark::State& state) {
  const auto order = static_cast<int32_t>(state.range(0));
  Fiir ours(2, order, kTaps);
  if (!ours.ok) {
    state.SkipWithError("simplefiir init failed");
    return;
  }
  ours.settle();
  int64_t ns = 0;
  for (auto _ : state) {
    const int64_t t0 = cpuNs();
    ours.engine().rbcor();
    ns += cpuNs() - t0;
  }
  const double ms = static_cast<double>(ns) / 1e6 / static_cast<double>(state.iterations());
  state.counters["NA"] = ours.engine().NA;
  state.counters["rebuild_ms"] = ms;
  state.counters["period_ms"] = kPeriodMs;
  state.counters["ratio"] = ms / kPeriodMs;
}
BENCHMARK(BM_SimplefiirRebuild)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);

// The update after entry 1's coordinate moved and the block that follows
// it, in which the entry's kernel is blended anew and the combined kernel
// rebuilt at N points.
void BM_Simplefircore6Rebuild(benchmark::State& state) {
  const auto N = static_cast<int32_t>(state.range(0));
  Core6 ours(N / 2, N);
  if (!ours.ok) {
    state.SkipWithError("simplefircore6 init failed");
    return;
  }
  int64_t ns = 0;
  double v = 0.3;
  for (auto _ : state) {
    v = v > 0.9 ? 0.1 : v + 0.1;
    ours.p(0) = v;
    const int64_t t0 = cpuNs();
    ours.def->update(&ours.s, ours.def.get(), 0.5, 1);
    ours.block(0);
    ns += cpuNs() - t0;
  }
  const double ms = static_cast<double>(ns) / 1e6 / static_cast<double>(state.iterations());
  state.counters["N"] = N;
  state.counters["rebuild_ms"] = ms;
  state.counters["period_ms"] = kPeriodMs;
  state.counters["ratio"] = ms / kPeriodMs;
}
BENCHMARK(BM_Simplefircore6Rebuild)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
