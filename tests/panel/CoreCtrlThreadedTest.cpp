// The controller's own thread: it boots the display, refreshes and runs the
// automation refresh while other threads use the controller, and close
// stops it cleanly (also while the effect holds the tick lock).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/panel/CoreCtrl.h"
#include "tests/plugin/CtrlRig.h"
#include "tests/support/Until.h"

namespace {

TEST(CoreCtrlThread, BootsRefreshesAndStopsCleanly) {
  CtrlRig r;
  r.boot->i32[65] = 1000;  // 1 ms between passes
  r.boot->bln[338] = true;
  r.make();
  leastof(r.ctx->dsif()).setactive(true);
  auto ctrl = std::make_unique<CoreCtrl>(&r.fx, r.ctx, 0);
  ctrl->busyinc();  // an editor is open: the boot runs its stages
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; !done.load(); ++i) {
      ctrl->prmev(i % 128, 0.5);
      r.ctx->queue()->drain();
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(until([&] { return r.ctx->dsif()->ready() && ctrl->refreshes() >= 2; }));
  EXPECT_EQ(r.boot->stages.load(), 3);
  done = true;
  host.join();
  ctrl->close();
  EXPECT_FALSE(ctrl->alive());
  const int32_t passes = ctrl->passes();
  const int refreshes = r.fx.refreshes.load();
  EXPECT_GE(refreshes, 40);
  EXPECT_EQ(ctrl->passes(), passes);  // joined: no pass after close
  ctrl.reset();
  EXPECT_EQ(r.fx.refreshes.load(), refreshes);
}

TEST(CoreCtrlThread, CloseWaitsForTheTickLockAndDeferredStartRuns) {
  CtrlRig r;
  r.boot->i32[65] = 1000;
  r.make();
  CoreCtrl ctrl(&r.fx, r.ctx, 1);
  EXPECT_FALSE(ctrl.alive());
  ctrl.start();
  EXPECT_TRUE(until([&] { return ctrl.passes() >= 3; }));

  // The effect applies a chunk: the thread skips passes meanwhile, and a
  // close from another thread waits for the lock.
  ctrl.lock().acqre();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    ctrl.close();
    closed = true;
  });
  EXPECT_FALSE(closed.load());
  ctrl.lock().relse();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(ctrl.alive());
}

}  // namespace
