// The key index's rebuild of 6^4 combinations against computing the same
// sums and keys and sorting them with std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "engine/library/CoreKidx.h"

namespace {

constexpr int32_t kLevels = 4;
constexpr int32_t kPerLevel = 6;

// The remainder is taken before the scaling: level 2, i = 3 gives 27 % 6 = 3, times 20 = 60. It
// also rotates the order within a level, so the sums do not arrive sorted.
int32_t weight(int32_t level, int32_t i) { return (i * 7 + level * 3) % kPerLevel * (level == 0 ? 1 : level * 10); }

void BM_KidxRebuild(benchmark::State& state) {
  CoreKidx k;
  int32_t v = 0;
  for (int32_t l = 0; l < kLevels; ++l)
    for (int32_t i = 0; i < kPerLevel; ++i) k.setit(v++, weight(l, i), l);
  std::vector<std::string> keys;
  SideBySide::run(
      state, "sort",
      [&] { k.rebld(); },
      [&] {
        keys.clear();
        int32_t at[kLevels] = {};
        for (;;) {
          int64_t sum = 0;
          for (int32_t l = 0; l < kLevels; ++l) sum += weight(l, at[l]);
          char buf[64];
          // Zero padding to a fixed 20 characters makes text order equal numeric order for these
          // sums, none of them negative.
          std::snprintf(buf, sizeof buf, "%020.10f", static_cast<double>(sum));
          keys.emplace_back(buf);
          // Counts like an odometer, the last level fastest: 0,0,0,5 becomes 0,0,1,0. l reaches 0
          // once every level has wrapped, after 1296 keys.
          int32_t l = kLevels;
          while (l > 0 && ++at[l - 1] == kPerLevel) at[--l] = 0;
          if (l == 0) break;
        }
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
      });
  state.counters["records"] = static_cast<double>(k.combos().size());
}
BENCHMARK(BM_KidxRebuild);

}  // namespace
