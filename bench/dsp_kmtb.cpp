// Kernel players: the per-block cost of the direct slots against their tap
// count, and of the partitioned slots against the convolution engine alone
// (the difference is the player's overhead).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreKply.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "kernels/TvAsBr01/TvAsBr01.h"
#include "tests/support/Signals.h"

namespace {

std::vector<double> noise(int64_t n, uint32_t seed) { return testsig::noise(static_cast<std::size_t>(n), seed); }

// One player on one slot with a kernel of `taps`, driven in blocks of `block`.
struct Rig {
  // Declared before the player, which takes its raw pointer: members are built in this order and
  // destroyed in reverse, so this handle outlives k.
  CoreHndl<CorePool> pool{new CorePool};
  CoreKply k{pool.get(), CoreStrg("H1"), nullptr, nullptr, nullptr};
  CoreKtim time[2];
  KernelPlan plan;
  uint8_t kchg = 1;
  std::vector<double> kl, kr, xl, xr, yl, yr;
  int32_t block;
  bool ok;
  Rig(int32_t slot, int32_t taps, int32_t block_) : block(block_) {
    // A slot whose table block is -1 is treated as partitioned and passes 8 to setal where a
    // direct slot passes its tap count.
    const bool direct = k.table()[slot].block != -1;
    // The argument is the length of one block convolved with the whole kernel, for example 64 +
    // 1024 - 1 = 1087.
    const int32_t padded = Core7::rndp2(block + taps - 1);
    k.setal(slot, block, direct ? taps : 8, padded, block, taps, -1, -1, 0, slot >= 20, false, 0,
            0, 2, -1);
    // prepr runs only if the player ended up on the slot asked for; when ok is false the caller
    // must skip before oneBlock.
    ok = k.slot() == slot && k.prepr();
    // From here k.ws() and the plan hold pointers into this Rig, so it must not be copied or
    // moved.
    k.ws().kchg = &kchg;
    plan.player = &k;
    plan.timing = time;
    const int32_t len = std::max({taps, padded, k.ringUnit()});
    kl = noise(len, 1);
    kr = noise(len, 2);
    xl = noise(block, 3);
    xr = noise(block, 4);
    yl.assign(static_cast<size_t>(block), 0.0);
    yr.assign(static_cast<size_t>(block), 0.0);
  }
  // Runs while the buffers, the plan and the pool handle still exist, since members are destroyed
  // after this body.
  ~Rig() { k.rlini(); }
  void oneBlock() {
    k.play(plan, {.in = {xl.data(), xr.data()}, .out = {yl.data(), yr.data()}, .kernel = {kl.data(), kr.data()},
                  .frames = block});
  }
};

void BM_DirectSlot(benchmark::State& st) {
  const int32_t slot = static_cast<int32_t>(st.range(0));
  const int32_t taps = static_cast<int32_t>(st.range(1));
  Rig r(slot, taps, 64);
  if (!r.ok) {
    st.SkipWithError("slot not usable here");
    return;
  }
  for (auto _ : st) {
    r.oneBlock();
    benchmark::DoNotOptimize(r.yl.data());
  }
  // Counts 64 frames a pass, not 128, although each pass plays two channels.
  st.SetItemsProcessed(st.iterations() * 64);
  st.counters["taps"] = taps;
}

void DirectArgs(benchmark::internal::Benchmark* b) {
  const bool sse = asmbridge_issm2() != 0;
  for (int slot : {0, 1, 2, 3, 4, 5, 17}) {
    // Slots 2 and 5 are registered only when asmbridge_issm2() is nonzero: 7 slots * 4 tap counts
    // = 28 cases, otherwise 20.
    if ((slot == 2 || slot == 5) && !sse) continue;
    for (int taps : {16, 64, 256, 1024}) b->Args({slot, taps});
  }
}

void BM_PartitionedSlot(benchmark::State& st) {
  const int32_t slot = static_cast<int32_t>(st.range(0));
  const int32_t taps = static_cast<int32_t>(st.range(1));
  Rig r(slot, taps, 256);
  if (!r.ok) {
    st.SkipWithError("slot not usable here");
    return;
  }
  // One block ahead of the timed loop keeps any first-block work out of the figure.
  r.oneBlock();
  for (auto _ : st) {
    r.oneBlock();
    benchmark::DoNotOptimize(r.yl.data());
  }
  st.SetItemsProcessed(st.iterations() * 256);
}

// The convolution engine alone, configured as slot 18 configures it.
void BM_EngineAlone(benchmark::State& st) {
  const int32_t taps = static_cast<int32_t>(st.range(0));
  CoreHndl<CorePool> pool(new CorePool);
  CoreSema lock;
  // Both engines share the lock and r is later given l, so the order matters: r is destroyed
  // first, then l, then the lock.
  Core7 l(pool.get(), 0, nullptr, nullptr, &lock), r(pool.get(), 0, nullptr, nullptr, &lock);
  l.rows_(taps, nullptr, -1, -1, 0, 2, 0, -1);
  r.rows_(taps, &l, -1, -1, 0, 2, 0, -1);
  l.confg({.dspBuffer = 256});
  r.confg({.dspBuffer = 256});
  const auto kl = noise(taps, 1), kr = noise(taps, 2);
  l.setkn(kl.data(), 0, true);
  r.setkn(kr.data(), 1, true);
  auto xl = noise(256, 3), xr = noise(256, 4);
  std::vector<double> yl(256), yr(256);
  for (auto _ : st) {
    // Taken once for both rows and inside the timed pass, so locking is part of the measured cost.
    lock.acqre();
    l.procs(xl.data(), yl.data(), 256, 0);
    r.procs(xr.data(), yr.data(), 256, 1);
    lock.relse();
    benchmark::DoNotOptimize(yl.data());
  }
  st.SetItemsProcessed(st.iterations() * 256);
}

}  // namespace

BENCHMARK(BM_DirectSlot)->Apply(DirectArgs);
BENCHMARK(BM_PartitionedSlot)
    ->ArgsProduct({{9, 10, 11, 18, 20}, {1024, 8192}});
// Same tap counts and 256-sample block as the partitioned slots, so slot 18 at 1024 taps compares
// directly with the 1024 case here.
BENCHMARK(BM_EngineAlone)->Arg(1024)->Arg(8192);
