// The host block entry of an engine instance, stereo 48 kHz, 64 and 512
// frames, inline and on the worker: a gain-only program side by side with a
// naive ring loop doing the same staging, gain and copy-out, and a 4096-tap
// program (partitions of 64) side by side with zita-convolver at the same
// partition. Each reports the worst block and how many instances one core
// carries in real time (block duration over the mean time per block).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/ProgInstall.h"

#if defined(TALVON_HAVE_ZITA)
#include <zita-convolver.h>

#include "bench/ZitaConv.h"
#endif

namespace {

constexpr int32_t kTaps = 4096;
constexpr int32_t kPart = 64;

std::vector<double> taps(uint32_t seed) {
  std::vector<double> k(kTaps);
  for (int32_t i = 0; i < kTaps; ++i) {
    seed = seed * 1664525u + 1013904223u;
    k[static_cast<std::size_t>(i)] = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * std::exp(-i / 600.0);
  }
  return k;
}

// Figures: worst block and instances per core from per-block times.
struct Figures {
  double worst = 0.0, sum = 0.0;
  int64_t blocks = 0;
  template <class F>
  void time(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, us);
    sum += us;
    ++blocks;
  }
  void report(benchmark::State& state, int32_t frames) const {
    state.counters["worst_block_us"] = worst;
    const double mean = blocks > 0 ? sum / static_cast<double>(blocks) : 0.0;
    state.counters["instances_per_core"] = mean > 0.0 ? frames * 1e6 / 48000.0 / mean : 0.0;
  }
};

std::unique_ptr<CorePrcs> instance(bool threaded) {
  const std::string dir = (std::filesystem::temp_directory_path() / "talvon_bench_prcs").string() + "/";
  std::filesystem::create_directories(dir + "data");
  PrcsInit a;
  a.pool = CoreHndl<CorePool>(new CorePool());
  a.cfgdir = CoreStrg(dir.c_str());
  a.rate = 48000;
  a.clock = CoreHndl<BlinkWave>(new BlinkWave());
  a.logelsewhere = 1;
  a.ctxfsys = CoreHndl<CoreFsys>(new CoreFsys(a.pool));
  const std::string text = "<MASTER><DATAPATH>" + dir + "data/</DATAPATH><DSPBUFFER>512</DSPBUFFER>" +
                           (threaded ? "<THREADS>1</THREADS>" : "") + "</MASTER>";
  a.cfgtext = CoreStrg(text.c_str());
  a.bus = CoreHndl<CoreBusx>(new CoreBusx(8, a.pool));
  a.modbind = CoreHndl<CoreModh>(new CoreModh());
  auto p = std::make_unique<CorePrcs>(a, PrcsMake());
  p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
  p->program()->smooth = -1;
  for (int c : {8, 9}) p->program()->controls[c]->setrw(0.5, true, true, false);
  p->setrl(3000);
  PrcsHooks::audiowait(*p, 1000);
  return p;
}

// NaiveRing: input ring, gain, output ring with the same latency.
struct NaiveRing {
  std::vector<double> ring[2];
  int32_t w = 656, r = 0, mask = 32767;
  NaiveRing() {
    for (auto& v : ring) v.assign(32768, 0.0);
  }
  void run(float* const* in, float* const* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        ring[c][static_cast<std::size_t>(w)] = 0.5 * in[c][i];
        out[c][i] = static_cast<float>(ring[c][static_cast<std::size_t>(r)]);
      }
      w = (w + 1) & mask;
      r = (r + 1) & mask;
    }
  }
};

void BM_GainOnly(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool threaded = state.range(1) != 0;
  auto p = instance(threaded);
  PrcsHooks::gainonly(*p, 0.5, 0.5);
  instblk(*p, 1);
  NaiveRing ref;
  std::vector<float> in(static_cast<std::size_t>(n), 0.25f), out(static_cast<std::size_t>(n) * 2);
  float* ip[2] = {in.data(), in.data()};
  float* op[2] = {out.data(), out.data() + n};
  void* vip[2] = {ip[0], ip[1]};
  void* vop[2] = {op[0], op[1]};
  Figures fig;
  SideBySide::run(
      state, "naive_ring", [&] { fig.time([&] { p->prcss(BlockCtx{.in = vip, .out = vop, .frames = n}); }); },
      [&] { ref.run(ip, op, n); }, threaded);
  fig.report(state, n);
  state.counters["silent"] = p->silentcount().load();
}

// BM_Taps4k: a one-element program of 4096 taps, partitions of 64.
void BM_Taps4k(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool threaded = state.range(1) != 0;
  // The kernel outlives the instance, whose worker may still run a block.
  std::vector<double> kl = taps(1), kr = taps(2);
  uint8_t changed = 1;
  auto p = instance(threaded);
  if (instkern(*p, kl.data(), kr.data(), &changed, kTaps, kTaps, 10, kPart) < 1) {
    state.SkipWithError("player preparation failed");
    return;
  }
  std::vector<float> in(static_cast<std::size_t>(n), 0.25f), out(static_cast<std::size_t>(n) * 2);
  void* vip[2] = {in.data(), in.data()};
  void* vop[2] = {out.data(), out.data() + n};
  Figures fig;
#if defined(TALVON_HAVE_ZITA)
  Convproc c;
  // Its quantum is the partition; a host block is n / 64 of its calls.
  c.configure(2, 2, static_cast<unsigned int>(kTaps), kPart, kPart, 8192, 0.0f);
  std::vector<float> fl(kl.begin(), kl.end()), fr(kr.begin(), kr.end());
  c.impdata_create(0, 0, 1, fl.data(), 0, kTaps);
  c.impdata_create(1, 1, 1, fr.data(), 0, kTaps);
  zitastart(c);
  SideBySide::run(
      state, "zita", [&] { fig.time([&] { p->prcss(BlockCtx{.in = vip, .out = vop, .frames = n}); }); },
      [&] {
        for (int32_t at = 0; at < n; at += kPart) {
          std::copy(in.begin() + at, in.begin() + at + kPart, c.inpdata(0));
          std::copy(in.begin() + at, in.begin() + at + kPart, c.inpdata(1));
          c.process(true);
          benchmark::DoNotOptimize(c.outdata(0));
        }
      },
      true);
  zitastop(c);
#else
  for (auto _ : state) fig.time([&] { p->prcss(BlockCtx{.in = vip, .out = vop, .frames = n}); });
#endif
  fig.report(state, n);
  state.counters["silent"] = p->silentcount().load();
}

}  // namespace

BENCHMARK(BM_GainOnly)->ArgsProduct({{64, 512}, {0, 1}})->ArgNames({"frames", "threaded"});
BENCHMARK(BM_Taps4k)->ArgsProduct({{64, 512}, {0, 1}})->ArgNames({"frames", "threaded"});
