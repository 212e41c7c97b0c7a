#include "engine/runtime/CoreHndl.h"
#include "tests/support/Until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Records how many times teardown ran and whether the object was intact then.
struct Probe {
  static inline std::atomic<int> destroyed{0};
  int payload = 42;
  ~Probe() {
    EXPECT_EQ(payload, 42);
    payload = 0;
    destroyed.fetch_add(1);
  }
};

TEST(CoreHndlThreaded, ConcurrentCopyAndDropDestroysOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  constexpr int kCopies = 500;
  for (int round = 0; round < kRounds; ++round) {
    Probe::destroyed = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    {
      CoreHndl<Probe> shared(new Probe);
      for (int t = 0; t < kThreads; ++t) {
        // Each thread gets its own handle object (a copy); handle objects are
        // never shared between threads, only their block is.
        threads.emplace_back([mine = shared, &go]() mutable {
          ASSERT_TRUE(spinUntil([&] { return go.load(std::memory_order_acquire); }));
          CoreHndl<Probe> local;
          for (int i = 0; i < kCopies; ++i) {
            CoreHndl<Probe> c(mine);
            local = c;
            EXPECT_EQ(c->payload, 42);
            if (i % 3 == 0) local.reset();
          }
          mine.reset();  // this thread's last reference goes; maybe the last one
        });
      }
    }  // the creating thread drops its reference before the workers start
    go.store(true, std::memory_order_release);
    for (auto& th : threads) th.join();
    ASSERT_EQ(Probe::destroyed.load(), 1) << "round " << round;
  }
}

TEST(CoreHndlThreaded, ConcurrentAssignmentsBetweenTwoObjects) {
  // Threads swap their own handles between two shared objects; each object is
  // destroyed exactly once when the last handle anywhere lets go.
  Probe::destroyed = 0;
  {
    CoreHndl<Probe> a(new Probe), b(new Probe);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([ha = a, hb = b]() mutable {
        CoreHndl<Probe> mine;
        for (int i = 0; i < 2000; ++i) {
          mine = (i & 1) ? ha : hb;
          EXPECT_TRUE(mine.valid());
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(Probe::destroyed.load(), 0);
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 1);
  }
  EXPECT_EQ(Probe::destroyed.load(), 2);
}

}  // namespace
