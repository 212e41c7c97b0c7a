#include "engine/runtime/CorePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"

// Threads sharing one pool take and give back blocks at once; the counters
// stay exact and every block is its own.
TEST(CorePoolThreaded, SharedPoolKeepsExactCounts) {
  CoreHndl<CorePool> pool(new CorePool);
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([pool, t] {
      CorePbuf a, b;
      for (int i = 0; i < kRounds; ++i) {
        a.allcz(pool, 1 + (i + t) % 64, CoreStrg("a"));
        b.allcb(pool, 1 + (i * 7 + t) % 300, CoreStrg("b"));
        a.dbl()[a.count() - 1] = t;
        b.bytes()[b.count() - 1] = static_cast<unsigned char>(t);
        EXPECT_EQ(a.dbl()[a.count() - 1], t);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(pool->allocated(), 0);
  EXPECT_LE(pool->peak(), kThreads * (64 * 8 + 32 + 300 + 32));
  EXPECT_EQ(pool->largest(), 64 * 8 + 32);
}
