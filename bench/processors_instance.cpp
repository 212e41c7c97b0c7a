// A module instance's cost per sample with "magnuslim" (factor 1, 64 frames
// per process call, ceiling -1 dBFS) on one second of stereo 48 kHz audio,
// control update every 64 samples. Two instances run side by side:
// - fixed: sub-block mode not allowed, fed one sample per call, as the
//   engine feeds fixed-mode instances;
// - sub-block: sub-block mode allowed, fed calls of 64 samples.
// The limiter asks for no sub-blocks of its own, so both gather fixed frames;
// the difference is the instance's per-call work. Reports each one's time per
// second of audio (ours_us is the fixed instance), the ratio fixed / sub-block
// and each one's nanoseconds per sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/documents/CoreFsys.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

struct Instance {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreMsrc> msrc{new CoreMsrc()};
  CoreHndl<CoreMreg> reg{new CoreMreg()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreHndl<CoreMins> ins;
  std::vector<double> src[2], buf[2];
  int32_t piece;
  bool ok = false;

  Instance(uint8_t subblk, const std::vector<double>& l, const std::vector<double>& r)
      : piece(subblk ? kBlock : 1) {
    ins = CoreHndl<CoreMins>(new CoreMins(CoreStrg("EXTERNAL1"), reg, msrc, pool, CoreHndl<CoreModh>(), &evfs,
                                          subblk, 0, 1000, 0, 0, CoreStrg(""), &scopes));
    ModLoad load;
    load.fun = CoreStrg("magnuslim");
    load.consts[0] = kBlock;
    load.consts[1] = 1;
    load.consts[3] = load.consts[4] = -1.0;
    load.consts[5] = load.consts[6] = 50.0;
    ins->ldprg(fsys, load);
    ins->prepr(kRate, kBlock, fsys, 0);
    ins->ctlup(0.0, 0, 0, 0);
    ok = ins->prepared();
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    const size_t n = buf[0].size();
    for (size_t at = 0; at < n; at += kBlock) {
      ins->ctlup(0.0, 0, 0, 1);
      const size_t end = std::min(n, at + kBlock);
      for (size_t k = at; k < end; k += static_cast<size_t>(piece)) {
        const int32_t m = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece), end - k));
        ins->procs(buf[0].data() + k, buf[1].data() + k, m, nullptr, nullptr, 0, 0);
      }
    }
  }
};

void BM_InstanceMagnuslim(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  Instance fixed(0, l, r), sub(1, l, r);
  if (!fixed.ok || !sub.ok) {
    state.SkipWithError("magnuslim instance not prepared");
    return;
  }
  SideBySide::run(state, "subblock", [&] { fixed.second(); }, [&] { sub.second(); });
  state.counters["fixed_ns_per_sample"] = state.counters["ours_us"] * 1000.0 / kRate;
  state.counters["subblock_ns_per_sample"] = state.counters["subblock_us"] * 1000.0 / kRate;
}
BENCHMARK(BM_InstanceMagnuslim)->Unit(benchmark::kMicrosecond);

}  // namespace
