// The refresh on its own thread: the effect publishes refresh blocks and
// notifies them, so the editor's link worker refreshes the views while the
// UI thread idles the editor (drawing the dirty areas) and the user moves a
// control; the last block, once the hold time has passed, is what the
// controls show. And a refresh while the UI thread holds the editor lock:
// dropped, nothing read or changed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"
#include "tests/editor/RfBlock.h"
#include "tests/editor/RfRig.h"
#include "tests/support/Until.h"

namespace {

// RfValue: a control's value read while the editor is held (the refresh
// changes values only while it holds the editor).
double RfValue(RfRig& rig, int32_t i) {
  CoreLock g(rig.ed->edlock());
  return rig.ed->pcst(i).control->getValue();
}

TEST(EditRefreshThreaded, WorkerRefreshesWhileTheUiThreadDrawsAndTheUserMoves) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  std::atomic<bool> stop{false};
  std::atomic<int> published{0};
  std::thread engine([&] {
    for (int k = 0; !stop; ++k) {
      const RfBlock b = RfBlock()
                            .active(true)
                            .level(0, -3.0 * (k % 7))
                            .norm(0, (k % 2) != 0 ? 0.25f : 0.5f)
                            .norm(1, 0.5f)
                            .pair(0, static_cast<uint16_t>(k % 4))
                            .indicator(0, k % 5)
                            .lamp(0, (k % 3) == 0)
                            .page(k / 50);
      rig.fx.serve(CorePmsg::kState, b.data(), RfBlock::kSize);
      rig.fx.notfy(CorePmsg::kState);
      ++published;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  tvgui::Control* moved = rig.ed->pcst(1).control;
  for (int k = 0; k < 200; ++k) {
    rig.ed->idle();
    if (k % 10 == 0) {
      {
        CoreLock draw(*rig.ed->frame()->drawuse);
        moved->setValue((k % 20) != 0 ? 0.9 : 0.1);
      }
      rig.ed->valueChanged(moved);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  engine.join();
  EXPECT_GT(published.load(), 0);

  // Past the hold time, the last block's values reach both controls.
  rig.ms += 1000;
  rig.fx.serve(CorePmsg::kState, RfBlock().norm(0, 0.125f).norm(1, 0.625f).page(9).data(), RfBlock::kSize);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The worker drops a refresh that finds the UI thread holding the editor,
  // so the UI thread idles first and then leaves the editor free while the
  // worker answers the notification (notifying right before idling let a
  // slow worker meet every idle on a loaded machine).
  while ((RfValue(rig, 0) != 0.125 || RfValue(rig, 1) != 0.625) && std::chrono::steady_clock::now() < until) {
    rig.ed->idle();
    rig.fx.notfy(CorePmsg::kState);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(RfValue(rig, 0), 0.125);
  EXPECT_EQ(RfValue(rig, 1), 0.625);
}

TEST(EditRefresh, ARefreshWhileTheEditorIsHeldChangesNothing) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  rig.ms += 1000;
  const RfBlock b = RfBlock().norm(0, 0.75f).level(0, -3.0).active(true).pair(0, 3).page(4);
  rig.fx.serve(CorePmsg::kState, b.data(), RfBlock::kSize);
  const std::vector<double> before = rig.segments(0);
  rig.fx.clear();
  std::atomic<bool> held{false}, done{false};
  std::thread ui([&] {
    rig.ed->edlock().acqre();
    held = true;
    ASSERT_TRUE(until([&] { return done.load(); }));
    rig.ed->edlock().relse();
  });
  ASSERT_TRUE(until([&] { return held.load(); }));
  rig.ed->rfctl();
  done = true;
  ui.join();
  EXPECT_TRUE(rig.fx.trace().empty());  // not even the block was read
  EXPECT_EQ(rig.segments(0), before);
  EXPECT_NE(rig.control(0)->getValue(), 0.75);
  EXPECT_EQ(rig.ed->lamppair(0).views[0]->getValue(), 1.0);
  rig.ed->rfctl();
  EXPECT_NEAR(rig.control(0)->getValue(), 0.75, 1e-6);
}

}  // namespace
