/*
 * Draws seeds on four threads at once and merges them into a set, whose size falls below 20000 if
 * two are equal.
 */
#include "engine/dsp/SeedGen.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

// Seeds drawn from many threads at once never repeat.
TEST(SeedGen, ConcurrentDrawsAreDistinct) {
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      // Each thread appends to its own preallocated slot, so no lock is needed.
      for (int i = 0; i < kEach; ++i) got[t].push_back(nextseed());
    });
  for (auto& t : ts) t.join();
  std::set<uint32_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}
