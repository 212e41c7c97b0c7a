// Program follower feeds: evfin before and evfot after the processing, per
// sample position of a 256-frame block, with 16 followers in use (half of
// them output side), beside a plain loop feeding 16 followers set up alike
// directly (SideBySide; ratio = ours / direct: the cost of the program's
// walk over its followers).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/program/CoreProg.h"
#include "tests/modulation/EvfmRig.h"
#include "tests/program/ProgRig.h"

namespace {

constexpr int32_t kFollowers = 16;
constexpr int32_t kBlock = 256;

struct Fed : ProgRig {
  std::unique_ptr<CoreProg> prog{new CoreProg(args())};
  std::vector<std::unique_ptr<EvfmRig>> direct;
  std::vector<double> sig;

  Fed() {
    prog->evfmax = kFollowers - 1;
    for (int32_t i = 0; i < kFollowers; ++i) {
      CoreEvfm::Args a = EvfmRig::args(static_cast<int16_t>(1 + i % 3), 48, 4800);
      a.outbal = 0.5;
      prog->evfs.at(static_cast<uint32_t>(i))->setup(a);
      prog->evfs.at(static_cast<uint32_t>(i))->setos(i % 2 == 1);
      direct.emplace_back(new EvfmRig(i + 1));
      direct.back()->f->setup(a);
    }
    for (int32_t s = 0; s < kBlock; ++s) sig.push_back(std::sin(0.01 * s));
  }
};

void BM_EvfFeeds(benchmark::State& state) {
  Fed f;
  CoreProg& p = *f.prog;
  SideBySide::run(
      state, "direct",
      [&] {
        for (int32_t s = 0; s < kBlock; ++s) {
          const double x = f.sig[static_cast<size_t>(s)];
          p.evfin(x, -x, 0.5 * x, 0.25 * x, 1);
          p.evfot(x, -x, 0.5 * x, 0.25 * x, 1);
        }
      },
      [&] {
        for (int32_t s = 0; s < kBlock; ++s) {
          const double x = f.sig[static_cast<size_t>(s)];
          for (int32_t i = 0; i < kFollowers; i += 2) f.direct[static_cast<size_t>(i)]->f->feed_(x, -x, 0.5 * x, 0.25 * x);
          for (int32_t i = 1; i < kFollowers; i += 2) f.direct[static_cast<size_t>(i)]->f->feed_(x, -x, 0.5 * x, 0.25 * x);
        }
      });
}
BENCHMARK(BM_EvfFeeds)->Unit(benchmark::kMicrosecond);

}  // namespace
