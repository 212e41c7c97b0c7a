// The controller's own thread: it boots the display, refreshes and runs the
// automation refresh while other threads use the controller, and close
// stops it cleanly (also while the effect holds the tick lock, and over
// a hundred controllers opened and closed in turn with an editor open), and
// a close or mode 6 ends the wait between passes at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/panel/CoreCtrl.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/CtrlRigPanel.h"
#include "tests/support/FakeEngine.h"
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
  ASSERT_TRUE(until([&] { return closed.load(); })) << "the close ends once the lock is free";
  closer.join();
  EXPECT_FALSE(ctrl.alive());
}

// Between passes the loop waits its whole period in one wait: a close and
// mode 6 end that wait, however long the period (here about 17 minutes).
TEST(CoreCtrlThread, CloseAndModeSixEndTheWaitBetweenPasses) {
  struct Case {
    const char* name;
    void (*end)(CoreCtrl&);
  } cases[] = {
      {"close", [](CoreCtrl& c) { c.close(); }},
      {"mode 6", [](CoreCtrl& c) { c.setmd(6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlRig r;
    r.boot->i32[65] = 1000000000;
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    std::atomic<bool> ended{false};
    std::thread loop([&] {
      ctrl.run();
      ended = true;
    });
    ASSERT_TRUE(until([&] { return ctrl.passes() >= 1; }));
    c.end(ctrl);
    EXPECT_TRUE(until([&] { return ended.load(); }));
    loop.join();
    EXPECT_EQ(ctrl.passes(), 1);
  }
}

TEST(CoreCtrlThread, HundredControllersOpenedAndClosedWithTheEditorWorkRunning) {
  FnRig r;
  r.boot->i32[65] = 500;  // below 1 ms: the thread still sleeps 1 ms
  r.boot->bln[338] = true;
  r.rig.fill = [](CoreSkin& s) {
    CoreSksl& e = *s.ownlay()->sliders.at(0);
    e.sequence = 100;
    *e.quantize.at(e.range) = 5;
    s.sqtb()->last = 8;
  };
  r.make();
  // A host thread sets parameters while each controller runs.
  for (int i = 0; i < 100; ++i) {
    auto ctrl = std::make_unique<CoreCtrl>(&r.mfx, r.ctx, 0);
    ctrl->busyinc();
    std::thread host([&, c = ctrl.get()] {
      for (int k = 0; k < 4; ++k) c->prmev(0, k / 4.0);
    });
    EXPECT_TRUE(until([&] { return ctrl->passes() >= 3; }));
    host.join();
    if (i % 2 == 0) ctrl->close();  // the destructor closes the others
    ctrl.reset();
  }
  std::lock_guard<std::mutex> g(r.mfx.m);
  EXPECT_GE(r.mfx.notes, 100);  // each controller handed at least one block
  r.ctx->queue()->drain();
}

TEST(CoreCtrlThread, CloseDuringABatchTheEngineNeverFinishes) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 147, {1});
  f.answer(FakeOp::getbb, 148, {1});
  f.answer(FakeOp::getbb, 226, {0});  // the batch never ends
  f.answer(FakeOp::getbl, 65, {1000});
  PctxMake m;
  m.engine = [&f](const PctxEngine&) { return f.engine; };
  m.remote = [](CoreEngn&, const PctxRemote&) { return false; };
  m.display = &CoreDsif::make;
  CoreHndl<CorePctx> ctx(
      new CorePctx(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), nullptr, nullptr, nullptr, 0, std::move(m)));
  FxFake fx;
  auto ctrl = std::make_unique<CoreCtrl>(&fx, ctx, 0);
  ctrl->busyinc();
  auto* d = static_cast<CoreDsif*>(ctx->dsif().get());
  ASSERT_TRUE(until([&] { return ctrl->displays() >= 2; }));
  d->setpend(CoreDsif::dsBTCH);
  // The controller's ticks run the batch screen while the batch thread
  // polls an engine that never finishes.
  ASSERT_TRUE(until([&] { return f.count(FakeOp::getbb, 226) > 0; }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    ctrl->close();
    ctrl.reset();
    closed = true;
  });
  EXPECT_TRUE(until([&] { return closed.load(); }));
  closer.join();
  ctx.reset();
}

}  // namespace
