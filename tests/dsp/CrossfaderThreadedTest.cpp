#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/dsp/CoreLmod.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Until.h"

// The settings thread raises and releases holds and polls the state mailbox
// while the audio thread steps the machine block by block: the audio thread
// never waits, and every posted state is a valid one.
TEST(CrossfaderThreaded, HoldsFromAnotherThread) {
  CoreLmod x;
  x.setup(CoreHndl<CorePool>(new CorePool), 3, 16, 2, CoreStrg("hold"), 32);
  std::atomic<bool> stop{false};
  std::atomic<int> badstate{0};
  std::atomic<long> blocks{0};
  std::thread settings([&] {
    // The holds start once the blocks run: a loaded machine could otherwise
    // finish them all before the first block.
    ASSERT_TRUE(spinUntil([&] { return blocks.load() != 0; }));
    for (int i = 0; i < 300; ++i) {
      const int ticket = x.hldrq();
      for (int k = 0; k < 20; ++k) {
        const int s = x.mailbox()->value();
        if (s < 0 || s > 4) badstate = s;
        std::this_thread::yield();
      }
      x.hldrl(ticket);
    }
    stop = true;
  });
  std::vector<double> l(32, 0.5), r(32, -0.5), ol(32), or_(32);
  while (!stop.load()) {
    x.cmmnd(0);
    x.captr(l.data(), r.data(), 32);
    ol.assign(32, 0.25);
    or_.assign(32, 0.25);
    if (x.state() != CoreLmod::kIdle) {
      double* o[2] = {ol.data(), or_.data()};
      x.xfadd(o, 32);
    }
    ++blocks;
  }
  settings.join();
  EXPECT_EQ(badstate.load(), 0);
  EXPECT_FALSE(x.holding());
  // With no hold left, command 0 brings the machine back to idle.
  for (int b = 0; b < 20; ++b) {
    x.cmmnd(0);
    x.captr(l.data(), r.data(), 32);
  }
  EXPECT_EQ(x.state(), CoreLmod::kIdle);
  EXPECT_EQ(x.mailbox()->value(), CoreLmod::kIdle);
  EXPECT_GT(blocks.load(), 0);
}
