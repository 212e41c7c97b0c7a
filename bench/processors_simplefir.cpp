// "simplefir" on one second of stereo 48 kHz audio in calls of its block,
// with 4k, 32k and 256k taps at blocks 64 and 256, side by side with
// zita-convolver 4 at the same smallest partition and quantum (its own
// threads work on the long partitions, so both are timed by the process's
// processor time); "simplefirvolterra" with three rows against "simplefir"
// with one; and one kernel update (updkn) of a 32k-tap set blended by two
// coordinates against the period of a 256-frame block.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/blocks/CoreVfir.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

#if defined(TALVON_HAVE_ZITA)
#include "bench/ZitaConv.h"
#endif

namespace {

constexpr int32_t kRate = 48000;
// The partitioned convolvers' largest partition and growth cap.
constexpr int32_t kMaxPart = 8192;
constexpr int32_t kGrowth = 4;

using Keys = std::vector<std::pair<std::string, std::string>>;

std::string secs(int32_t n) { return std::to_string((n + 0.5) / kRate); }

// Fir: a FIR processor driven through its callbacks on kernels of its own.
struct Fir {
  TempDir dir;
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  std::vector<double> l, r;
  bool ok = false;

  // rows stereo noise kernels of `taps` taps, partitioned at `block`.
  Fir(const char* name, int32_t taps, int32_t block, int32_t rows) : l(testsig::noise(kRate, 1)), r(testsig::noise(kRate, 2)) {
    CoreMreg reg;
    def = reg.def(reg.find(CoreStrg(name)));
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    s.folder = CoreStrg((dir.path() + "/").c_str());
    Keys keys;
    for (int32_t row = 1; row <= rows; ++row) {
      std::string p = "H", file = "k";
      p += std::to_string(row);
      p += 'H';
      file += std::to_string(row);
      file += ".wav";
      writeWavF64(dir / file, {testsig::noise(static_cast<size_t>(taps), 10u * row, 0.01),
                               testsig::noise(static_cast<size_t>(taps), 10u * row + 1, 0.01)});
      keys.push_back({row == 1 ? "LENGTH" : p + "LENGTH", secs(taps)});
      keys.push_back({p + "OUTPUT", file});
    }
    std::string t = "<CONTENT>";
    for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
    t += "</CONTENT>";
    CoreVect<uint8_t>& d = *s.docs.at(0);
    d.resize(static_cast<uint32_t>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(t[i]);
    s.rview();
    *s.consts.at(5) = 1;
    *s.consts.at(6) = rows;
    *s.consts.at(10) = block;
    *s.consts.at(11) = kMaxPart;
    *s.consts.at(12) = kGrowth;
    ok = def->init(&s) >= 0;
    if (ok) def->update(&s, def.get(), 0.5, 1);
  }
  ~Fir() {
    if (ok) def->release(&s, def.get());
  }
  // second: one second of stereo audio in calls of the block.
  void second() {
    const int32_t b = s.frames;
    std::vector<double> bl(static_cast<size_t>(b)), br(static_cast<size_t>(b));
    for (int32_t at = 0; at + b <= kRate; at += b) {
      std::copy(l.begin() + at, l.begin() + at + b, bl.begin());
      std::copy(r.begin() + at, r.begin() + at + b, br.begin());
      double* w[2] = {bl.data(), br.data()};
      def->process(&s, w, b, def.get());
      benchmark::DoNotOptimize(bl.data());
      benchmark::DoNotOptimize(br.data());
    }
  }
};

#if defined(TALVON_HAVE_ZITA)
void BM_SimplefirVsZita(benchmark::State& state) {
  const auto taps = static_cast<int32_t>(state.range(0));
  const auto block = static_cast<int32_t>(state.range(1));
  Fir ours("simplefir", taps, block, 1);
  ZitaConv zita(taps, block, kMaxPart);
  if (!ours.ok) {
    state.SkipWithError("simplefir init failed");
    return;
  }
  SideBySide::run(state, "zita", [&] { ours.second(); }, [&] { zita.second(); }, true);
}
BENCHMARK(BM_SimplefirVsZita)
    ->ArgsProduct({{4096, 32768, 262144}, {64, 256}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// Three Volterra rows against the linear row alone, both partitioned.
void BM_VolterraVsSimplefir(benchmark::State& state) {
  const auto taps = static_cast<int32_t>(state.range(0));
  Fir volterra("simplefirvolterra", taps, 256, 3);
  Fir linear("simplefir", taps, 256, 1);
  if (!volterra.ok || !linear.ok) {
    state.SkipWithError("init failed");
    return;
  }
  SideBySide::run(state, "simplefir", [&] { volterra.second(); }, [&] { linear.second(); });
}
BENCHMARK(BM_VolterraVsSimplefir)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

// One row-0 update of a 32k-tap set of four kernels blended by two
// coordinates (a 2 x 2 tree), against the 256-frame block period.
void BM_UpdknAgainstBlockPeriod(benchmark::State& state) {
  constexpr int32_t kTaps = 32768, kBlock = 256;
  TempDir dir;
  CoreMstb s;
  CoreMreg reg;
  CoreHndl<CoreMdef> def = reg.def(reg.find(CoreStrg("simplefir")));
  s.rate = kRate;
  s.pool = CoreHndl<CorePool>(new CorePool());
  s.folder = CoreStrg((dir.path() + "/").c_str());
  const char* files[] = {"k0.wav", "k1.wav", "k2.wav", "k3.wav"};
  for (uint32_t i = 0; i < 4; ++i)
    writeWavF64(dir / files[i], {testsig::noise(kTaps, 20u + i, 0.01), testsig::noise(kTaps, 40u + i, 0.01)});
  std::string t = "<CONTENT><LENGTH>";
  t += secs(kTaps);
  t += "</LENGTH><H1H>A;B</H1H><H1HAOUTPUT>k0.wav;k1.wav</H1HAOUTPUT><H1HBOUTPUT>k2.wav;k3.wav</H1HBOUTPUT></CONTENT>";
  CoreVect<uint8_t>& d = *s.docs.at(0);
  d.resize(static_cast<uint32_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(t[i]);
  s.rview();
  *s.consts.at(2) = 2;
  *s.consts.at(10) = kBlock;
  *s.consts.at(11) = kMaxPart;
  *s.consts.at(12) = kGrowth;
  if (def->init(&s) < 0) {
    state.SkipWithError("simplefir init failed");
    return;
  }
  CoreVfir* e = ProcSimplefir::engine(&s);
  *e->coords.at(0) = 0.3;
  double v = 0.0;
  int64_t ns = 0;
  for (auto _ : state) {
    v = v > 0.9 ? 0.0 : v + 0.1;
    *e->coords.at(1) = v;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    e->updkn(e->coords.at(0), 0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    ns += (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  }
  const double us = static_cast<double>(ns) / 1000.0 / static_cast<double>(state.iterations());
  const double period = 1e6 * kBlock / kRate;
  state.counters["updkn_us"] = us;
  state.counters["period_us"] = period;
  state.counters["ratio"] = us / period;
  def->release(&s, def.get());
}
BENCHMARK(BM_UpdknAgainstBlockPeriod)->Unit(benchmark::kMicrosecond);

}  // namespace
