// The controller block written by one thread while another reads it through
// the editor's locked path: every read sees one whole write. And the
// effect's lock order in the debug build: a controller pass holds its tick
// lock while it sends through the message interface, so the interface lock
// is never held while the tick lock is waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/LockCheck.h"
#include "tests/plugin/VstRig.h"

namespace {

TEST(CoreTvlgEditorThreaded, ControllerBlockIsNeverTorn) {
  MiniHost host;
  FxRig rig;
  CoreTvlg* p = rig.effect();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<uint8_t> block(2640);
    uint8_t v = 0;
    while (!stop.load()) {
      std::fill(block.begin(), block.end(), ++v);
      p->setmv(100102, 0, 0, block.data(), 2640);
    }
  });
  std::vector<uint8_t> back(2640);
  for (int i = 0; i < 500; ++i) {
    int32_t size = 2640;
    ASSERT_EQ(p->getms(100102, 0, 0, back.data(), &size), 0);
    for (uint8_t b : back) ASSERT_EQ(b, back[0]);
  }
  stop.store(true);
  writer.join();
  dispatch(p->getAeffect(), vst::effClose);
}

TEST(CoreTvlgEditorThreaded, TickLockWaitedForUnderTheInterfaceLockStops) {
  if (!lockcheck::kOn) GTEST_SKIP() << "the lock-order check is compiled out of this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MiniHost host;
  FxRig rig;
  Fx fx(rig, true);
  ASSERT_TRUE(fx.p->ctrl().valid());
  uint8_t req[8] = {};
  const int16_t index = 3;
  std::memcpy(req, &index, 2);
  {
    // A controller pass: the tick lock held, a message sent.
    CoreLock tick(fx.p->ctrl()->lock());
    const uint8_t off = 0;
    EXPECT_EQ(fx.m().setms(100103, 0, 0, &off, 1), 0);
  }
  // The index-value request takes the tick lock: the effect serves it
  // outside the interface lock.
  EXPECT_EQ(fx.m().setms(100107, 0, 0, req, 8), 0);
  // Served under the interface lock (the base's path, as before the
  // deadlock was mended), it waits for the tick lock the wrong way round.
  EXPECT_DEATH(fx.m().CorePpwr::setms(100107, 0, 0, req, 8),
               "waiting for controller tick lock .*holds effect message interface lock");
}

}  // namespace
