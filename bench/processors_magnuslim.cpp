// "magnuslim" on one second of stereo 48 kHz audio in 64-frame calls, at
// factors 1 and 4, side by side with a LADSPA fast look-ahead limiter loaded
// from the system's plug-in folder (skipped when it is not installed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/LadspaRef.h"
#include "bench/ProcDrive.h"
#include "bench/SideBySide.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcMagnuslim.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

using procdrive::kBlock;
using procdrive::kRate;

// Ours: "magnuslim" through its callbacks, ceiling -1 dBFS, release 50 ms.
struct Ours {
  CoreMstb s;
  double* consts = s.consts.at(0);
  double* params = s.params.at(0);
  CoreHndl<CoreMdef> def = ProcMagnuslim::def("magnuslim");
  std::vector<double> src[2], buf[2];

  Ours(int32_t factor, const std::vector<double>& l, const std::vector<double>& r) {
    consts[0] = kBlock;
    consts[1] = factor;
    consts[3] = consts[4] = -1.0;
    consts[5] = consts[6] = 50.0;
    params[1] = 1.0;
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    def->init(&s);
    def->update(&s, def.get(), 0.5, 1);
    src[0] = l;
    src[1] = r;
    buf[0] = l;
    buf[1] = r;
  }
  ~Ours() { def->release(&s, def.get()); }
  void second() { procdrive::second(*def, s, src, buf); }
};

void BM_Magnuslim(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  Ours ours(static_cast<int32_t>(state.range(0)), l, r);
  LadspaRef ref("/usr/lib/ladspa/fast_lookahead_limiter_1913.so", kRate, kBlock, l, r, [](const std::string& n) {
    return n.find("limit") != std::string::npos ? -1.0f : n.find("release") != std::string::npos ? 0.05f : 0.0f;
  });
  if (!ref.ok()) {
    state.SkipWithError("LADSPA fast look-ahead limiter not installed");
    return;
  }
  // The reference's float copy-in costs nothing here; ours copies the source
  // back each second (a small share of the time, counted against us).
  SideBySide::run(state, "swh_fastlookahead", [&] { ours.second(); }, [&] { ref.second(); });
}
BENCHMARK(BM_Magnuslim)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

}  // namespace
