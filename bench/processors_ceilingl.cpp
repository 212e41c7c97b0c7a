// "ceilingl" on one second of stereo 48 kHz audio in 64-frame calls, side
// by side with a LADSPA fast look-ahead limiter loaded from the system's
// plug-in folder (skipped when it is not installed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/SideBySide.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcTruepeak.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

// Ours: "ceilingl" through its callbacks, release 50 ms, a look-ahead of
// 96 samples (2 ms).
struct Ours {
  CoreMstb s;
  double* consts = s.consts.at(0);
  CoreHndl<CoreMdef> def = ProcTruepeak::def("ceilingl");
  std::vector<double> src[2], buf[2];

  Ours(const std::vector<double>& l, const std::vector<double>& r) {
    consts[0] = kBlock;
    consts[6] = 50.0;
    consts[7] = 96;
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    def->init(&s);
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~Ours() { def->release(&s, def.get()); }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      def->process(&s, ch, kBlock, def.get());
    }
  }
};

void BM_Ceilingl(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  Ours ours(l, r);
  LadspaRef ref("/usr/lib/ladspa/fast_lookahead_limiter_1913.so", kRate, kBlock, l, r, [](const std::string& n) {
    return n.find("release") != std::string::npos ? 0.05f : 0.0f;
  });
  if (!ref.ok()) {
    state.SkipWithError("LADSPA fast look-ahead limiter not installed");
    return;
  }
  SideBySide::run(state, "swh_fastlookahead", [&] { ours.second(); }, [&] { ref.second(); });
}
BENCHMARK(BM_Ceilingl)->Unit(benchmark::kMicrosecond);

}  // namespace
