// The polling bool gets of an engine instance (controls refreshed, meter
// refresh) and the control refresh answer while another thread holds both instance locks: they
// finish before the holder lets go, so a polling thread never waits for the
// audio path.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsRig.h"
#include "tests/support/Until.h"

TEST(PrcsCodesThreaded, PollingGetsDoNotWaitForTheLocks) {
  namespace bc = prcscode::bln;
  PrcsRig rig;
  auto p = rig.build(2, rig.master(PrcsRig::bootkeys("")));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  p->ctlrf();  // raises the controls-refreshed flag

  std::atomic<bool> held{false}, letgo{false};
  std::thread holder([&] {
    p->lckpd();
    held.store(true);
    until([&] { return letgo.load(); });
    p->ulkpd();
  });
  ASSERT_TRUE(until([&] { return held.load(); }));

  std::atomic<int> answered{0};
  bool answers[3] = {true, true, true};
  std::thread poller([&] {
    answers[0] = p->getbb(bc::kControlsRefreshed, nullptr);
    answers[1] = p->getbb(bc::kMeterRefresh, nullptr);
    answers[2] = p->getbb(bc::kMeterRefresh2, nullptr);
    p->ctlrf();
    answered.store(1);
  });
  const bool done = until([&] { return answered.load() != 0; });
  const bool stillheld = !letgo.load();
  letgo.store(true);
  poller.join();
  holder.join();
  EXPECT_TRUE(done && stillheld);
  // The busy lock answers false and keeps the flag for the next poll.
  EXPECT_FALSE(answers[0]);
  EXPECT_TRUE(p->getbb(bc::kControlsRefreshed, nullptr));
  // The refresh had been requested once, after construction.
  EXPECT_TRUE(answers[1]);
  EXPECT_FALSE(answers[2]);
}
