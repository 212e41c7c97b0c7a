#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/dsp/CoreVfif.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Until.h"

// One thread pushes an increasing sequence while another drains batches:
// every value comes out at most once and in order (the full ring drops the
// oldest), and the last value pushed always arrives.
TEST(ValueQueueThreaded, WriterAndReaderShareTheRing) {
  CoreHndl<CorePool> pool(new CorePool);
  CoreVfif q;
  q.setup(CoreStrg("meter"), pool, 16, false);
  constexpr int kValues = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kValues; ++i) q.push_(i);
    done = true;
  });
  double last = 0.0;
  long taken = 0;
  for (;;) {
    const bool finished = done.load();
    const int n = q.drain(5);
    for (int i = 0; i < n; ++i) {
      const double v = q.next();
      ASSERT_GT(v, last);
      last = v;
      ++taken;
    }
    if (finished && n == 0) break;
  }
  writer.join();
  EXPECT_EQ(last, kValues);
  EXPECT_GE(taken, 16);
}

// Paced writer: never more than 10 values queued in a ring of 16, so no value
// may be lost; the reader takes every one, in order, while both threads run.
TEST(ValueQueueThreaded, NothingLostBelowCapacity) {
  CoreHndl<CorePool> pool(new CorePool);
  CoreVfif q;
  q.setup(CoreStrg("scope"), pool, 16, false);
  constexpr int kBursts = 500, kBurst = 10;
  std::atomic<int> seen{0};
  std::thread writer([&] {
    for (int b = 0; b < kBursts; ++b) {
      for (int i = 1; i <= kBurst; ++i) q.push_(b * kBurst + i);
      ASSERT_TRUE(spinUntil([&] { return seen.load() >= (b + 1) * kBurst - kBurst / 2; }));
    }
  });
  int expect = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (expect <= kBursts * kBurst) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "values stopped arriving after " << expect - 1;
      seen.store(kBursts * kBurst);  // lets the writer finish
      break;
    }
    const int n = q.drain(3);
    for (int i = 0; i < n; ++i) ASSERT_EQ(q.next(), expect++);
    seen.store(expect - 1);
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(q.drain(0), 0);
}
