// The controller driven pass by pass (its thread not started): the display
// step runs the staged boot every third pass, the automation refresh runs
// every pass, and every 20th pass refreshes the host block size and rate
// and the cached flags.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/panel/CoreCtrl.h"
#include "tests/plugin/CtrlRig.h"

namespace {

TEST(CoreCtrlRefresh, Every20PassesSendsBlockAndRateAndCachesFlags) {
  struct Case {
    const char* label;
    bool override297;
    int32_t block;  // 294 sent
  } cases[] = {{"host block size", false, 512}, {"override 297", true, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.boot->bln[297] = c.override297;
    r.boot->ints[297] = 1024;
    r.boot->bln[255] = true;
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    EXPECT_FALSE(ctrl.cache255());
    EXPECT_TRUE(ctrl.cache335());  // the values before the first refresh
    for (int i = 0; i < 19; ++i) ctrl.pass();
    EXPECT_TRUE(PctxRig::callsOf(*r.boot, "setbi", 294).empty());
    ctrl.pass();
    auto blocks = PctxRig::callsOf(*r.boot, "setbi", 294);
    auto rates = PctxRig::callsOf(*r.boot, "setbi", 66);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(blocks[0].value, c.block);
    EXPECT_EQ(rates[0].value, 44100);  // truncated
    EXPECT_TRUE(ctrl.cache255());
    EXPECT_FALSE(ctrl.cache335());
    for (int i = 0; i < 20; ++i) ctrl.pass();
    EXPECT_EQ(ctrl.refreshes(), 2);
    EXPECT_EQ(r.fx.refreshes.load(), 40);  // the automation refresh every pass
  }
}

TEST(CoreCtrlBoot, DisplayStepTicksTheDisplayEveryThirdPass) {
  struct Case {
    const char* label;
    bool editor;
    bool busy46;
    bool several22;
    bool page41;
    int failat;
    int passes;
    int stages;       // stages run after `passes`
    int32_t state;    // display state after `passes`
    bool callback;    // event 2 reached the handle
  } cases[] = {
      {"no editor: the same stages", false, false, false, true, -1, 9, 3, LeastDsif::kProgram, true},
      {"editor: one stage per display step", true, false, false, true, -1, 6, 2, LeastDsif::kBoot, false},
      {"editor, bool 22: all stages at once", true, false, true, false, -1, 3, 3, LeastDsif::kSecond, true},
      {"editor: failing stage stops in error", true, false, true, true, 2, 9, 2, LeastDsif::kError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.boot->bln[46] = c.busy46;
    r.boot->bln[22] = c.several22;
    r.boot->bln[41] = c.page41;
    r.boot->failat = c.failat;
    r.make();
    LeastDsif& ds = leastof(r.ctx->dsif());
    ds.attach(true);
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    if (c.editor) ctrl.busyinc();
    for (int i = 0; i < c.passes; ++i) ctrl.pass();
    EXPECT_EQ(r.boot->stages.load(), c.stages);
    EXPECT_EQ(ds.state(), c.state);
    EXPECT_EQ(ds.ready(), c.callback);
    const auto seen = r.seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), LeastDsif::kBooted), c.callback ? 1 : 0);
    // One tick per three passes, told whether an editor is open and given
    // the context's bool 298 (clear here).
    const auto ticks = ds.ticks();
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(c.passes / 3));
    for (const auto& t : ticks) EXPECT_EQ(t, std::make_pair(c.editor, false));
  }
}

TEST(CoreCtrlClose, StopsPassesAndDropsTheEffect) {
  CtrlRig r;
  r.make();
  CoreCtrl ctrl(&r.fx, r.ctx, 1);
  ctrl.pass();
  EXPECT_EQ(r.fx.refreshes.load(), 1);
  EXPECT_TRUE(ctrl.deferred());
  ctrl.close();
  ctrl.close();  // idempotent
  EXPECT_FALSE(ctrl.opened());
  ctrl.pass();
  ctrl.start();  // a closed controller starts no thread
  EXPECT_FALSE(ctrl.alive());
  EXPECT_EQ(r.fx.refreshes.load(), 1);
  EXPECT_EQ(ctrl.passes(), 1);
}

TEST(CoreCtrlEcho, ParameterEchoQueuesMappedValueEventsOnlyWhen338IsSet) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "338 set" : "338 clear");
    CtrlRig r;
    r.boot->bln[338] = echo;
    r.rig.fill = [](CoreSkin& s) {
      s.pmap()->enable(true);
      s.pmap()->fwdtab().resize(1);
      s.pmap()->fwdtab().at(0)->target = 40;
    };
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.prmev(0, 0.75);
    const auto recs = r.ctx->queue()->drain();
    ASSERT_EQ(recs.size(), echo ? 1u : 0u);
    if (!echo) continue;
    EXPECT_EQ(recs[0].kind, 4);
    EXPECT_EQ(recs[0].sub, 40);
    EXPECT_EQ(recs[0].value, 0.75);
  }
}

TEST(CoreCtrlBusy, CountNeverGoesBelowZero) {
  CtrlRig r;
  r.make();
  CoreCtrl ctrl(&r.fx, r.ctx, 1);
  ctrl.busydec();
  EXPECT_EQ(ctrl.busy(), 0);
  ctrl.busyinc();
  ctrl.busyinc();
  ctrl.busydec();
  EXPECT_EQ(ctrl.busy(), 1);
}

}  // namespace
