// The controller driven pass by pass (its thread not started): which steps
// each pass runs by mode, the refresh of the host block size and rate and
// the cached flags, the parameter-change events, the sleep between passes
// and the editor data block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/panel/CoreCtrl.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/CtrlRigPanel.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"

namespace {

TEST(CoreCtrlRefresh, Every20PassesSendsBlockAndRateAndCachesFlags) {
  struct Case {
    const char* label;
    bool autohostbuffer;
    int32_t block;  // 294 sent
  } cases[] = {{"host block size", false, 512}, {"override 297", true, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.boot->bln[297] = c.autohostbuffer;
    r.boot->ints[297] = 1024;
    r.boot->bln[255] = true;
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    EXPECT_FALSE(ctrl.fourch());
    EXPECT_TRUE(ctrl.twoinputs());  // the values before the first refresh
    for (int i = 0; i < 19; ++i) ctrl.pass();
    EXPECT_TRUE(PctxRig::callsOf(*r.boot, "setbi", 294).empty());
    ctrl.pass();
    auto blocks = PctxRig::callsOf(*r.boot, "setbi", 294);
    auto rates = PctxRig::callsOf(*r.boot, "setbi", 66);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(blocks[0].value, c.block);
    EXPECT_EQ(rates[0].value, 44100);  // truncated
    EXPECT_TRUE(ctrl.fourch());
    EXPECT_FALSE(ctrl.twoinputs());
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
    // the context's flag (clear).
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

TEST(CoreCtrlEditor, TheHostReachesTheEditorTheMakerMadeAndNoStandIn) {
  // An editor of the host's calls only: the controller hands it on as is.
  struct HostEditor : EditFace, VstEditor {
    bool getRect(ERect**) override { return false; }
    bool open(void*) override { return false; }
    void close() override {}
    void idle() override {}
    bool isOpen() const override { return false; }
  };
  CtrlRig r;
  r.make();
  HostEditor* made = nullptr;
  CoreCtrl::Opts o;
  o.editor = [&](const CoreHndl<CorePctx>&, CtrlFace*) {
    made = new HostEditor();
    return CoreHndl<EditFace>(made);
  };
  CoreCtrl with(&r.fx, r.ctx, 1, o);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(with.vsted(), static_cast<VstEditor*>(made));
  CoreCtrl without(&r.fx, r.ctx, 1);
  EXPECT_EQ(without.vsted(), nullptr);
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

namespace {

TEST(CoreCtrlPass, StepsRunOnTheirPassesByMode) {
  struct Case {
    const char* label;
    int32_t mode;
    int passes;
    std::vector<int> displays;  // passes on which the display ran
    std::vector<int> refreshes; // passes on which the refresh ran
    int automation;             // automation refreshes after all passes
  } cases[] = {
      {"mode 0", 0, 40, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}, {20, 40}, 40},
      {"mode 4: display multiplier 2", 4, 40, {3, 9, 15, 21, 27, 33, 39}, {20, 40}, 40},
      {"mode 1: display only", 1, 21, {3, 6, 9, 12, 15, 18, 21}, {}, 0},
      {"mode 3: no automation, no refresh", 3, 21, {3, 6, 9, 12, 15, 18, 21}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.setmd(c.mode);
    std::vector<int> shown, refreshed;
    for (int p = 1; p <= c.passes; ++p) {
      const int32_t d = ctrl.displays(), f = ctrl.refreshes();
      ctrl.pass();
      if (ctrl.displays() != d) shown.push_back(p);
      if (ctrl.refreshes() != f) refreshed.push_back(p);
    }
    EXPECT_EQ(shown, c.displays);
    EXPECT_EQ(refreshed, c.refreshes);
    EXPECT_EQ(r.fx.refreshes.load(), c.automation);
  }
}

TEST(CoreCtrlPass, AHeldTickLockSkipsThePassWithoutCounting) {
  CtrlRig r;
  r.make();
  CoreCtrl ctrl(&r.fx, r.ctx, 1);
  ctrl.pass();
  ctrl.pass();
  ctrl.lock().acqre();
  for (int i = 0; i < 5; ++i) ctrl.pass();
  ctrl.lock().relse();
  EXPECT_EQ(ctrl.passes(), 2);
  EXPECT_EQ(ctrl.displays(), 0);
  ctrl.pass();  // the third pass that took the lock
  EXPECT_EQ(ctrl.displays(), 1);
  EXPECT_EQ(r.fx.refreshes.load(), 3);
}

TEST(CoreCtrlPass, TheFollowStepRunsAfterARefreshOrTheEditorWork) {
  struct Case {
    const char* label;
    int16_t follow;  // 16-bit 566 at construction
    bool editor;
    int passes;
    int follows;  // 566 copies made
  } cases[] = {
      {"no editor: after each refresh only", 2, false, 40, 2},
      {"editor open: after each display step", 2, true, 9, 3},
      {"negative instance: never", -1, true, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FnRig r;
    r.fn->i16[566] = c.follow;
    r.fn->ints[566] = 7;
    r.make();
    CoreCtrl ctrl(&r.mfx, r.ctx, 1);
    if (c.editor) ctrl.busyinc();
    for (int i = 0; i < c.passes; ++i) ctrl.pass();
    const auto sets = PctxRig::callsOf(*r.fn, "setbi", 566);
    EXPECT_EQ(static_cast<int>(sets.size()), c.follows);
    for (const auto& s : sets) {
      EXPECT_EQ(s.value, 7);
      EXPECT_EQ(s.ix.index, c.follow);
    }
    // The editor block goes out only while an editor is open.
    EXPECT_EQ(r.mfx.blocks.size(), c.editor ? static_cast<std::size_t>(c.passes / 3) : 0u);
  }
}

TEST(CoreCtrlMode, SetmdTable) {
  struct Case {
    int32_t mode;
    int32_t displayEvery;  // passes between display steps
    bool automation;
    bool refresh;
    bool quits;
  } cases[] = {
      {0, 3, true, true, false}, {1, 3, false, false, false}, {2, 3, true, true, false},
      {3, 3, false, false, false}, {4, 6, true, true, false}, {5, 6, true, true, false},
      {6, 3, false, false, true},  {7, 3, true, true, false},  // 7 keeps mode 0's steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CtrlRig r;
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.setmd(c.mode);
    EXPECT_EQ(ctrl.mode(), c.mode);
    EXPECT_EQ(ctrl.quitting(), c.quits);
    std::vector<int> shown;
    for (int p = 1; p <= 20; ++p) {
      const int32_t d = ctrl.displays();
      ctrl.pass();
      if (ctrl.displays() != d) shown.push_back(p);
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1] - shown[0], c.displayEvery);
    EXPECT_EQ(r.fx.refreshes.load() > 0, c.automation);
    EXPECT_EQ(ctrl.refreshes() > 0, c.refresh);
  }
}

TEST(CoreCtrlTables, GrowingClearsAndNeverShrinks) {
  CoreFtab<bool> f(4);
  std::fill(f.req.begin(), f.req.end(), uint8_t{1});
  f.vals[2] = true;
  CoreCtrl::flgtbgrw(f, 3);  // already large enough: unchanged
  EXPECT_EQ(f.count, 4u);
  EXPECT_TRUE(f.vals[2]);
  EXPECT_EQ(f.req[0], 1);
  CoreCtrl::flgtbgrw(f, 9);
  EXPECT_EQ(f.count, 9u);
  ASSERT_EQ(f.req.size(), 9u);
  ASSERT_EQ(f.vals.size(), 9u);
  EXPECT_EQ(std::count(f.req.begin(), f.req.end(), 1), 0);
  EXPECT_EQ(std::count(f.vals.begin(), f.vals.end(), true), 0);
  CoreFtab<int32_t> t(2);
  t.req[1] = 1;
  CoreCtrl::flgtbgr2(t, 5);
  EXPECT_EQ(t.count, 5u);
  EXPECT_EQ(t.vals.size(), 5u);
  EXPECT_EQ(std::count(t.req.begin(), t.req.end(), 1), 0);
}

TEST(CoreCtrlLoop, SleepsAtLeastOneMillisecondAndModeSixEndsIt) {
  struct Case {
    int32_t period;  // setting 65 (microseconds)
    int32_t first;   // the first sleep asked for (ms)
  } cases[] = {{500, 1}, {0, 1}, {3000, 3}, {12000, 12}, {150000, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    CtrlRig r;
    r.boot->i32[65] = c.period;
    r.make();
    std::vector<int32_t> asked;
    CoreCtrl* self = nullptr;
    CoreCtrl::Opts o;
    o.sleep = [&](int32_t ms) {
      asked.push_back(ms);
      if (asked.size() == 2) self->setmd(6);
    };
    CoreCtrl ctrl(&r.fx, r.ctx, 1, o);
    self = &ctrl;
    ctrl.run();  // on this thread: ends at the top after mode 6
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], c.first);
    EXPECT_GE(ctrl.passes(), 1);
    EXPECT_LE(ctrl.passes(), 2);
  }
}

// An engine control entry: slider `c` with base id, step count, invert.
void slider(CoreSkin& s, int32_t c, int32_t base, int32_t steps, bool invert) {
  CoreSksl& e = *s.ownlay()->sliders.at(c);
  e.sequence = base;
  *e.quantize.at(e.range) = steps;
  e.reversed = invert ? 1 : 0;
}

struct EvView {
  int16_t kind;
  int32_t slot, value, second, f5, f6, f7, f8;
  uint8_t flags[4];
  bool restzero;
};

EvView view(const EvtqRec& r) {
  uint8_t b[48];
  std::memcpy(b, &r, 48);
  EvView v{};
  std::memcpy(&v.kind, b, 2);
  std::memcpy(&v.slot, b + 4, 4);
  std::memcpy(&v.value, b + 8, 4);
  std::memcpy(&v.second, b + 12, 4);
  std::memcpy(&v.f5, b + 16, 4);
  std::memcpy(&v.f6, b + 20, 4);
  std::memcpy(&v.f7, b + 24, 4);
  std::memcpy(&v.f8, b + 28, 4);
  std::memcpy(v.flags, b + 32, 4);
  v.restzero = std::all_of(b + 36, b + 48, [](uint8_t x) { return x == 0; }) && b[2] == 0 && b[3] == 0;
  return v;
}

TEST(CoreCtrlEvent, ParameterChangesBecomeRequestRecords) {
  struct Case {
    const char* label;
    bool map;          // slot 0 maps to control 40
    int32_t base;      // base id of the control
    int32_t steps;
    bool invert;
    bool round;        // bool 438
    int32_t inst;      // the current-instance cell
    double x1, x2;     // first (stored silently) and second value
    int events;
    int32_t value, second;
  } cases[] = {
      {"5 steps", false, 100, 5, false, false, 0, 0.1, 0.5, 1, 102, -1},
      {"map on: control 40", true, 100, 5, false, false, 0, 0.1, 0.5, 1, 102, -1},
      {"invert", false, 100, 5, true, false, 0, 0.1, 0.75, 1, 101, -1},
      // 22 x (15 / 22) is just below 15 in doubles: truncated unless rounded.
      {"truncated step", false, 10, 23, false, false, 0, 0.0, 15.0 / 22, 1, 24, -1},
      {"rounded step", false, 10, 23, false, true, 0, 0.0, 15.0 / 22, 1, 25, -1},
      {"unchanged value: nothing", false, 100, 5, false, false, 0, 0.5, 0.55, 0, 0, 0},
      {"negative base id: nothing", false, -1, 5, false, false, 0, 0.1, 0.5, 0, 0, 0},
      {"group offset, current instance", false, 3, 5, false, false, 2, 0.1, 0.5, 1, 5, 5 + 30},
      {"group of another instance", false, 3, 5, false, false, 1, 0.1, 0.5, 1, 5, -1},
      {"one step keeps the value", false, 7, 1, false, false, 0, 0.1, 0.5, 1, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.boot->bln[338] = true;
    r.boot->bln[438] = c.round;
    r.rig.fill = [&c](CoreSkin& s) {
      if (c.map) {
        s.pmap()->enable(true);
        s.pmap()->fwdtab().resize(1);
        s.pmap()->fwdtab().at(0)->target = 40;
      }
      slider(s, c.map ? 40 : 0, c.base, c.steps, c.invert);
      CoreSkbt& g = *s.ownlay()->items.at(2);  // the group of base id 3
      g.condrefresh = 2;
      g.conddisp = 30;
      s.ownlay()->slidermemory = 1;
    };
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.editor()->setinst(c.inst);
    ctrl.prmev(0, c.x1);
    EXPECT_EQ(r.ctx->queue()->count(), 0);  // the first value is stored silently
    ctrl.prmev(0, c.x2);
    const auto recs = r.ctx->queue()->drain();
    ASSERT_EQ(static_cast<int>(recs.size()), c.events);
    if (c.events == 0) continue;
    const EvView v = view(recs[0]);
    EXPECT_EQ(v.kind, 4);
    EXPECT_EQ(v.slot, 0);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.second, c.second);
    EXPECT_EQ(v.f5, 0);
    EXPECT_EQ(v.f6, 0);
    EXPECT_EQ(v.f7, 0);
    EXPECT_EQ(v.f8, -1);
    EXPECT_EQ(std::vector<uint8_t>(v.flags, v.flags + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_TRUE(v.restzero);
  }
}

TEST(CoreCtrlEvent, NothingWithout338OrAfterClose) {
  for (bool on : {false, true}) {
    CtrlRig r;
    r.boot->bln[338] = on;
    r.rig.fill = [](CoreSkin& s) { slider(s, 0, 100, 5, false); };
    r.make();
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.prmev(0, 0.1);
    if (on) ctrl.close();
    ctrl.prmev(0, 0.5);
    EXPECT_EQ(r.ctx->queue()->count(), 0);
  }
}

}  // namespace

namespace {

// The engine the block test reads: doubles c*1000 + index + (sub+1)/8,
// 16-bit c + index, ints from `ints` (else c*10 + index), the flags named.
struct BlockCase {
  const char* label;
  int32_t buttons;  // the button table's count
  int16_t aux;      // 16-bit 274
  int32_t lamps;    // lamp bytes the block holds
  int32_t values;   // doubles of 263 the block holds
};

double blockf(char sw, int32_t c, int32_t i, int32_t sub, const BlockCase& k) {
  switch (sw) {
    case 'd': return c * 1000.0 + i + (c == 579 ? 0 : (sub + 1) / 8.0);
    case 'h': return c == 274 ? k.aux : c == 566 ? -1 : c + i;
    case 'b':
      if (c == 218 || c == 81 || c == 264) return 1;
      if (c == 258 || c == 312 || c == 349) return 0;
      if (c == 290) return i == 7;
      if (c == 289) return 1;
      return FnFake::kScripted;
    case 'a': return c == 290 ? (i == 7) : c == 289 ? 1 : 0;
    case 'i': {
      if (c == 67) {
        static const int32_t v[] = {5, 6, 9, 8, 4, 3, 5, 1, 0};
        return i < 0 ? 1234 : i < 9 ? v[i] : 2;
      }
      if (c == 588) return 2;  // bitmap record 1 is enabled
      if (c == 587) return 1;  // add-on record 0 is enabled
      if (c == 601 || c == 603) return c == 603 ? -1 : 0;
      return c * 10 + i;
    }
    default: return FnFake::kScripted;
  }
}

void buttons(CoreSkin& s, int32_t n) {
  CoreSqtb& t = *s.sqtb();
  t.last = n;
  t.mapgroup = 1;
  auto b = [&t](int32_t i) -> CoreSqen& { return *t.items.at(i); };
  b(0).seqnot = 5;  // 67 = 5: dark
  b(1).seqnot = 5;  // 67 = 6: lit
  b(2).sequence = 9;  // 67 = 9: lit
  b(3).sequence = 9;  // 67 = 8: dark
  b(4).shift = 0;     // 67 = 4: even, lit
  b(4).sequence = 0;
  b(5).shift = 0;     // 67 = 3: odd, dark
  b(5).sequence = 0;
  b(6).seqnot = 5;    // 67 = 5 says dark, the slope test lights it
  b(6).slopemix = 0;
  b(6).slope = 568000.0;
  b(6).precision = 7.0;  // |568006.125 - 568000| < 7
  // b(7): 290 true with the map-group flag: its 289 value (true) lights it.
  b(8).shift = 40;  // beyond the word: dark
  b(8).sequence = 0;
}

TEST(CoreCtrlBlock, EveryRangeHoldsItsValuesAndNothingElseIsWritten) {
  const BlockCase cases[] = {
      {"nine buttons, six values", 9, 2, 9, 6},
      {"400 buttons and 274 = 40: bounded", 400, 40, 320, 36},
  };
  for (const BlockCase& k : cases) {
    SCOPED_TRACE(k.label);
    FnRig r;
    r.fn->f = [&k](char sw, int32_t c, int32_t i, int32_t sub) { return blockf(sw, c, i, sub, k); };
    r.rig.fill = [&k](CoreSkin& s) {
      buttons(s, k.buttons);
      CoreSkbi& bm = *s.ownlay()->bitmaps.at(1);
      bm.on = 1;
      bm.mix = 2;
      bm.routing = 0;
      bm.mixon = 1;
      bm.enablemix = 4;
      bm.enablerouting = 0;
      s.ownlay()->addonon = 1;
      s.ownlay()->addons[0].mixon = 1;
      s.ownlay()->addons[1].mixon = 1;
    };
    r.make();
    CoreCtrl ctrl(&r.mfx, r.ctx, 1);
    r.fn->live = true;
    ctrl.busyinc();
    for (int i = 0; i < 3; ++i) ctrl.pass();
    ASSERT_EQ(r.mfx.blocks.size(), 1u);
    EXPECT_EQ(r.mfx.notes, 1);
    const std::vector<uint8_t>& b = r.mfx.blocks[0];
    ASSERT_EQ(b.size(), 2640u);
    std::vector<uint8_t> want(2640, 0);
    auto put = [&want](int32_t at, auto v) { std::memcpy(want.data() + at, &v, sizeof v); };
    put(0, int16_t{31});  // 32 + index -1
    want[2] = 1;  // 218
    want[3] = 0;  // 258
    want[4] = 1;  // 81 (312 clear)
    want[5] = 1;  // 264
    for (int j = 0; j < 4; ++j) put(8 + 8 * j, 219000.0 + j);
    for (int i = 0; i < 128; ++i) {
      put(40 + 4 * i, static_cast<float>(155000.0 + i));
      put(552 + 8 * i, 575000.0 + i);
      want[static_cast<std::size_t>(1864 + i)] = static_cast<uint8_t>((314 + i) & 0xFF);
    }
    put(1576 + 8, 579000.0 + 2);  // bitmap 1 at {MIX 2, ROUTING 0}
    want[1833] = 1;
    for (int i = 0; i < 8; ++i) put(1992 + 2 * i, static_cast<int16_t>(220 + i));
    put(2008, int32_t{1234});
    for (int j = 0; j < k.values; ++j) put(2016 + 8 * j, 263000.0 + j);
    const uint8_t lamps[] = {0, 1, 1, 0, 1, 0, 1, 1, 0};
    for (int i = 0; i < k.lamps; ++i) {
      // Beyond the nine set up: 67 = 2, shift -1, sequence -1: dark; 290
      // false for them.
      want[static_cast<std::size_t>(2304 + i)] = i < 9 ? lamps[i] : 0;
    }
    put(2624, int32_t{2990 + k.lamps - 1});
    want[2628] = 1;  // add-on 0: 587 - 1 == 0
    want[2629] = 0;
    for (std::size_t at = 0; at < want.size(); ++at)
      if (b[at] != want[at]) ADD_FAILURE() << "byte " << at << ": " << int(b[at]) << " want " << int(want[at]);
  }
}

}  // namespace

namespace {

TEST(CoreCtrlSlots, TheChunkRequestLoadsTheStoreNeighbourIntoItsSlot) {
  struct Case {
    const char* label;
    int16_t r, s;
    int32_t g;
    bool ready;
    std::vector<std::pair<std::string, int32_t>> loads;
  } cases[] = {
      {"23, 3: forward in store 1, slot 2", 23, 3, -1, true, {{"name1+", 2}}},
      {"23, 4: backward", 23, 4, -1, true, {{"name1-", 2}}},
      {"g = 5: store 4, slot 5", 23, 3, 5, true, {{"name4+", 5}}},
      {"no tens: slot 1", 3, 3, -1, true, {{"name0+", 1}}},
      {"slot 11 beyond the stores: the empty name", 23, 3, 11, true, {{"", 11}}},
      {"state 0: nothing", 23, 0, -1, true, {}},
      {"not ready: nothing", 23, 3, -1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CtrlRig r;
    r.boot->i16[prcscode::i16::kArmed] = c.r;
    r.boot->i16[prcscode::i16::kTrigger] = c.s;
    r.boot->ints[prcscode::int_::kArmedExtra] = c.g;
    r.make();
    LeastDsif& ds = leastof(r.ctx->dsif());
    ds.setready(c.ready);
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    ctrl.setchk(CoreHndl<CoreChnk>(new CoreChnk(r.ctx->engine(), 0)), true);
    ctrl.busyinc();
    for (int i = 0; i < 3; ++i) ctrl.pass();
    std::vector<std::pair<std::string, int32_t>> got;
    for (const auto& [text, slot] : ds.slots()) got.emplace_back(text.text(), slot);
    EXPECT_EQ(got, c.loads);
    EXPECT_TRUE(ds.pending().empty());
  }
}

TEST(CoreCtrlSlots, PendingLoadsRunOnceAfterEachReopeningAndOnASlotChoice) {
  for (bool slotchoice : {false, true}) {
    SCOPED_TRACE(slotchoice ? "496 set" : "496 clear");
    CtrlRig r;
    r.boot->bln[prcscode::bln::kReopenLoad] = true;
    r.make();
    LeastDsif& ds = leastof(r.ctx->dsif());
    ds.setready(true);
    CoreCtrl ctrl(&r.fx, r.ctx, 1);
    // A changed stored selection (text 496) makes bool 496 true once.
    auto select = [&](const char* name) {
      CoreCidx at{0, -1};
      if (slotchoice) r.ctx->engine()->setbs(496, CoreStrg(name), &at, -1);
    };
    using P = std::vector<std::pair<bool, bool>>;
    select("a");
    ctrl.busyinc();
    for (int i = 0; i < 3; ++i) ctrl.pass();
    const P first = slotchoice ? P{{false, true}} : P{};
    EXPECT_EQ(ds.pending(), first);  // open from the start: no reopening
    ctrl.busydec();
    for (int i = 0; i < 3; ++i) ctrl.pass();  // closed: the display runs alone
    select("b");
    ctrl.busyinc();
    for (int i = 0; i < 6; ++i) ctrl.pass();  // two editor steps
    const P want = slotchoice ? P{{false, true}, {false, true}, {true, false}} : P{{true, false}};
    EXPECT_EQ(ds.pending(), want);
  }
}

}  // namespace

namespace {

// A host parameter change reaches the real display as a program request:
// with bool 338 set, the second change of slot 0 (base id 100, 5 steps) to
// 0.5 makes the next display tick post program 102.
TEST(CoreCtrlEvent, ASecondHostChangeMakesTheTickPostItsProgram) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 338, {1});
  TestClock clock;
  PctxMake m;
  m.engine = [&f](const PctxEngine&) { return f.engine; };
  m.skin = [](SkinArgs a) {
    a.unshared = 1;
    CoreHndl<CoreSkin> s(new CoreSkin(std::move(a)));
    slider(*s, 0, 100, 5, false);
    return s;
  };
  m.remote = [](CoreEngn&, const PctxRemote&) { return false; };
  m.display = [&clock](const DsifArgs& a) {
    DsifArgs b = a;
    b.batch = false;
    b.blink = clock.blink();
    auto* d = new CoreDsif(b);
    d->setpend(CoreDsif::dsPROG);
    return CoreHndl<DsifFace>(d);
  };
  CoreHndl<CorePctx> ctx(
      new CorePctx(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), nullptr, nullptr, nullptr, 0, std::move(m)));
  FxFake fx;
  CoreCtrl ctrl(&fx, ctx, 1);
  for (int i = 0; i < 3; ++i) ctrl.pass();  // the page is shown
  f.clear();
  ctrl.prmev(0, 0.1);
  ctrl.prmev(0, 0.5);
  for (int i = 0; i < 3; ++i) ctrl.pass();
  std::vector<std::string> programs;
  std::string key;
  for (const FakeCall& c : f.log()) {
    if (c.op != FakeOp::setbs) continue;
    if (c.code == 223) key = c.text;
    if (c.code == 224 && key == "NEWPROGRAM") programs.push_back(c.text);
  }
  EXPECT_EQ(programs, std::vector<std::string>{"102"});
}

}  // namespace

namespace {

// evfrow: the skin's first EVF scope on, a ring of eight values, with
// `lines` lines on: line j reads EVF 5 + j of instance 0 (the engine routes
// these codes to the instance named by x).
CoreSkev& evfrow(CoreSkin& s, uint32_t lines) {
  CoreSksc& sc = *s.scopes();
  sc.evfon = 1;
  CoreSkev& row = sc.evf.at(0);
  row.on = 1;
  row.workbuffer = 8;
  for (uint32_t j = 0; j < lines; ++j) {
    CoreSkel& it = row.lines.at(j);
    it.on = 1;
    it.routing = 0;
    it.evf = static_cast<int32_t>(5 + j);
  }
  return row;
}

TEST(CoreCtrlFeeds, RegisteredOnceDrainedAndKeptInStep) {
  struct Case {
    const char* label;
    int32_t counter5, counter6;  // the two group members' counters (indexes 5 and 6)
    bool stepped;        // both get 607 := the larger
  } cases[] = {
      {"drift equal to the threshold: untouched", 0, 10, false},
      {"one above: both get the maximum", 0, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FnRig r;
    r.fn->f = [&c](char sw, int32_t code, int32_t i, int32_t) -> double {
      if (sw == 'i' && code == 606) return i == 5 ? c.counter5 : c.counter6;
      if (sw == 'i' && code == 601) return i == 5 ? 3 : 0;  // three values wait in ring 1
      if (sw == 'd' && code == 602) return 0.25;
      if (sw == 'i' && code == 603) return -1;
      return FnFake::kScripted;
    };
    r.rig.fill = [](CoreSkin& s) {
      CoreSkev& row = evfrow(s, 2);
      row.stamprepair = 10;
      for (uint32_t j = 0; j < 2; ++j) row.lines.at(j).groupsync = 1;
    };
    r.make();
    CoreCtrl ctrl(&r.mfx, r.ctx, 1);
    // Keys kind_row+1_x+1_y+1.
    ASSERT_TRUE(fdgetv(*ctrl.feeds(), CoreStrg("0_1_1_6")).valid());
    ASSERT_TRUE(fdgetv(*ctrl.feeds(), CoreStrg("0_1_1_7")).valid());
    r.fn->live = true;
    ctrl.busyinc();
    for (int i = 0; i < 3; ++i) ctrl.pass();
    EXPECT_EQ(fdgetv(*ctrl.feeds(), CoreStrg("0_1_1_6"))->pendg(), 3);
    EXPECT_EQ(fdgetv(*ctrl.feeds(), CoreStrg("0_1_1_7"))->pendg(), 0);
    const auto sets = PctxRig::callsOf(*r.fn, "setbi", 607);
    if (!c.stepped) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(sets.size(), 2u);
    for (const auto& s : sets) EXPECT_EQ(s.value, 11);
  }
}

// Each editor pass drains what the engine holds for every scope: an EVF
// ring takes the count 601 answers, one 602 value each; an XY input commits
// the slot 603 names (none when negative) with the count 604 answers, one
// 605 value each, into its XY feed's buffer. Counts from the engine are
// bounded (a remote engine is a peer): at most 4096 values per pass and
// feed, none for a negative count.
TEST(CoreCtrlFeeds, RingDrainsAndXyCommitsTakeBoundedCounts) {
  constexpr int32_t kEndless = 2147483647;
  struct Case {
    const char* label;
    int32_t drain, first, take;  // 601, 603 and 604's answers
    int32_t ringReads, xyReads;  // 602 and 605 reads in one pass
  } cases[] = {
      {"three ring values, three XY values into slot 2", 3, 2, 3, 3, 3},
      {"no filled XY slot: nothing committed", 3, -1, 3, 3, 0},
      {"negative counts read nothing", -4, 2, -5, 0, 0},
      {"endless counts read at most 4096", kEndless, 1, kEndless, 4096, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FnRig r;
    int32_t ringReads = 0, xyReads = 0;
    r.fn->f = [&](char sw, int32_t code, int32_t i, int32_t) -> double {
      if (sw == 'i' && code == 601) return i == 5 ? c.drain : 0;
      if (sw == 'd' && code == 602) return 0.25 * ++ringReads;
      if (sw == 'i' && code == 603) return i == 3 ? c.first : -1;
      if (sw == 'i' && code == 604) return c.take;
      if (sw == 'd' && code == 605) return 0.5 * ++xyReads;
      return FnFake::kScripted;
    };
    r.rig.fill = [](CoreSkin& s) {
      (void)evfrow(s, 1);
      CoreSksc& sc = *s.scopes();
      sc.xyon = 1;
      CoreSkxy& xy = sc.xy.at(0);
      xy.on = 1;
      CoreSkxe& input = xy.inputs.at(0);
      input.on = 1;
      input.routing = 0;
      input.external = 3;
    };
    r.make();
    CoreCtrl ctrl(&r.mfx, r.ctx, 1);
    CoreHndl<CoreSfed2> xyfeed = fdgetx(*ctrl.feeds(), CoreStrg("1_1_1_4"));
    ASSERT_TRUE(xyfeed.valid() && xyfeed->producer.valid());
    auto& buffer = static_cast<CoreXybf&>(*xyfeed->producer);
    r.fn->live = true;
    ctrl.busyinc();
    for (int i = 0; i < 3; ++i) ctrl.pass();
    EXPECT_EQ(ringReads, c.ringReads);
    EXPECT_EQ(xyReads, c.xyReads);
    EXPECT_EQ(fdgetv(*ctrl.feeds(), CoreStrg("0_1_1_6"))->pendg(), std::min(c.ringReads, 8));
    if (c.xyReads == 0) {
      EXPECT_EQ(buffer.first(), -1) << "no slot filled";
      continue;
    }
    ASSERT_EQ(buffer.first(), c.first);
    ASSERT_EQ(buffer.take_(), c.xyReads);
    for (int32_t k = 0; k < c.xyReads; ++k) ASSERT_EQ(buffer.output()[k], 0.5 * (k + 1)) << k;
  }
}

// EQ scopes show a program's own XY-scope buffer: item (routing x, external
// y) binds instance x's buffer y under its key, sharing the object, so what
// the program writes is what the feed's producer holds. An item whose
// instance, program or buffer does not exist is skipped.
TEST(CoreCtrlFeeds, EqItemsBindTheInstanceProgramsOwnBuffer) {
  struct Case {
    const char* label;
    int32_t buffers;             // the instance's program buffers (0: no program)
    int32_t routing, external;   // the item: instance and buffer
    bool bound;
  } cases[] = {
      {"instance 0, buffer 2: bound", 4, 0, 2, true},
      {"no such instance", 4, 7, 2, false},
      {"negative instance", 4, -1, 2, false},
      {"no program", 0, 0, 2, false},
      {"buffer past the program's", 4, 0, 4, false},
      {"buffer number beyond 16 bits", 4, 0, 65538, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FnRig r;
    for (int32_t i = 0; i < c.buffers; ++i) r.fn->xyb.emplace_back(new CoreXybf());
    r.rig.fill = [&c](CoreSkin& s) {
      CoreSksc& sc = *s.scopes();
      sc.eqon = 1;
      CoreSkeq& eq = sc.eq.at(1);
      eq.on = 1;
      CoreSkqe& input = eq.inputs.at(0);
      input.on = 1;
      input.routing = c.routing;
      input.external = c.external;
      eq.inputs.at(1).routing = 0;  // present flag clear: never bound
      eq.inputs.at(1).external = 1;
    };
    r.make();
    CoreCtrl ctrl(&r.mfx, r.ctx, 1);
    const CoreStrg key = feedkey(3, 1, c.routing, c.external);
    CoreHndl<CoreSfed2> feed = fdgeta(*ctrl.feeds(), key);
    EXPECT_FALSE(fdgeta(*ctrl.feeds(), feedkey(3, 1, 0, 1)).valid());
    if (!c.bound) {
      EXPECT_FALSE(feed.valid());
      EXPECT_EQ(ctrl.feeds()->objects.count(), 0);
      continue;
    }
    ASSERT_STREQ(key.text(), "3_2_1_3");
    ASSERT_TRUE(feed.valid() && feed->producer.valid());
    EXPECT_EQ(feed->producer.get(), r.fn->xyb[2].get());
    const double v[2] = {0.75, -0.5};
    r.fn->xyb[2]->write(3, v, 2);
    auto& seen = static_cast<CoreXybf&>(*feed->producer);
    ASSERT_EQ(seen.first(), 3);
    ASSERT_EQ(seen.take_(), 2);
    EXPECT_EQ(seen.output()[0], 0.75);
    EXPECT_EQ(seen.output()[1], -0.5);
    // The binding lives with the controller: the program's release alone
    // does not end the buffer the feed shares.
    r.fn->xyb.clear();
    EXPECT_TRUE(fdgeta(*ctrl.feeds(), key)->producer.valid());
  }
}

}  // namespace
