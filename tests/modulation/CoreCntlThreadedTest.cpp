#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/modulation/CoreCntl.h"
#include "engine/modulation/CoreMsrc.h"

// Four threads write one control while a reader polls its published slot:
// every value the reader sees is one that a writer wrote, and after the
// writers end the slot holds the control's value 0.
TEST(CoreCntlThreaded, FourWritersAndAPollingReader) {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreMslt> slot = reg->find_(CoreStrg("MIX2"), CoreStrg(""));
  CoreHndl<CoreCntl> c{new CoreCntl(CoreStrg("MIX2"), -1, 1, CoreStrg("Mix 2"), CoreStrg(""), slot, 0.0, true,
                                    CoreHndl<BlinkWave>(new BlinkWave), false, 0.0)};
  c->setns(CoreStrg("0;10"), 0);
  c->seten(CoreStrg("0;0.5;1"), 0, CoreStrg("1;2;3"), CoreStrg(""), CoreStrg(""));
  c->setrw(0.0, true, true, false);

  constexpr int kWriters = 4;
  constexpr int kWrites = 2000;
  std::atomic<int> running{kWriters};
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        // Normalised steps of 1/8: values -1, -0.75, ..., 1.
        c->setnm(((w + i) % 9) / 8.0, true);
        if (i % 64 == 0) c->setrw(0.0, true, true, false);
      }
      running.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    while (running.load() > 0) {
      const double v = slot->value.load();
      const double k = (v + 1.0) * 4.0;
      if (k != static_cast<int>(k) || k < 0 || k > 8) bad.store(true);
      const double d = c->getdv();
      if (d < 0.0 || d > 10.0) bad.store(true);
      c->indct();
      (void)c->isenb();
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(slot->value.load(), c->value[0]);
  EXPECT_EQ(c->lock->count(), 1);
}
