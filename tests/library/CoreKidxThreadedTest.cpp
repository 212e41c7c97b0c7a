/*
 * Overlaps item sets, rebuilds and lookups on one CoreKidx, then checks the lookup answers and the
 * size of the settled index.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/library/CoreKidx.h"

namespace {

// Item sets, rebuilds and lookups from three threads: every lookup answers
// from one consistent list.
TEST(CoreKidxThreaded, SetsRebuildsAndLookupsFromThreeThreads) {
  CoreKidx k;
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(k.setit(i, i, 0));
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(k.setit(4 + i, 10 * i, 1));
  k.rebld();
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int32_t n = 0; n < 2000; ++n) k.setit(n % 8, n % 5, n % 2);
  });
  std::thread builder([&] {
    while (!done.load()) k.rebld();
  });
  int64_t answers = 0;
  for (int32_t n = 0; n < 2000; ++n) {
    const int64_t s = k.subst(n % 40, 1 + n % 8);
    answers += s >= 0 ? 1 : 0;
    k.membr(n % 40, 1 + n % 8);
    k.combos();
  }
  setter.join();
  // The flag is raised before builder is joined, because builder's loop has no other way out.
  done.store(true);
  builder.join();
  EXPECT_EQ(answers, 2000);
  // Builder's last pass may predate the final sets, so one more rebuild precedes the count.
  k.rebld();
  EXPECT_EQ(k.combos().size(), 16u) << "eight items on two levels, whatever their weights";
}

}  // namespace
