// The editor frame: zones, display and hot-area clicks, drags reported per
// idle and wheel events, against a recording effect.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>

#include "engine/editor/gui/CAnimKnob.h"
#include "engine/editor/gui/CBitmap.h"
#include "engine/editor/gui/CKickButton.h"
#include "tests/editor/FrmeRig.h"
#include "tests/editor/GuiRig.h"

namespace {

using namespace tvgui;

// Runs one frame through a table of clicks, idles and wheel turns. Zones, the drag state and each
// menu's armed state carry over from row to row, so the rows work only in this order; a new row
// has to leave that state as the next one expects it.
TEST(CoreFrme, ClicksAndWheelTurns) {
  FrmeRig rig;
  CoreFrme& f = rig.frame;
  // Display: cells of 8 x 10 from (10, 20) to (90, 40); hot area (100, 0)
  // to (120, 10).
  f.dleft = 10, f.dtop = 20, f.dright = 90, f.dbottom = 40, f.cellw = 8, f.cellh = 10, f.dclicks = 1;
  // Areas include their left and top edges but not their right and bottom ones: (100, 0) hits this
  // one and (120, 5) misses it.
  f.hleft = 100, f.htop = 0, f.hright = 120, f.hbottom = 10;
  COptionMenu* m1 = rig.menu(1);
  COptionMenu* m2 = rig.menu(2);
  COptionMenu* m3 = rig.menu(3);
  COptionMenu* m4 = rig.menu(4);
  f.setzn(1, m1, 150, 50, 10, 10, false);  // pixels (150, 50) - (160, 60)
  f.setzn(2, m2, 155, 55, 10, 10, false);  // overlaps the first
  f.setzn(3, m3, 170, 50, 10, 10, false);
  f.enzon(3, false);
  // Cell zones count from the display's corner: left is 10 + 2 * 8 = 26, right is 26 + 2 * 8 = 42,
  // and one row of 10 runs from 20 to 30.
  f.setzn(4, m4, 2, 0, 2, 1, true);        // cells: (26, 20) - (42, 30)
  f.enzon(4, false);                       // not consulted in cell mode
  f.enzon(9, true);                        // no such zone: nothing
  EXPECT_EQ(m1->getViewSize(), CRect(150, 50, 150, 50)) << "the menu sits at its zone's corner";
  EXPECT_EQ(f.zone(9), nullptr);
  ASSERT_NE(f.zone(-1), nullptr) << "the unbound MENU zone is made at construction";
  // A button under the first zone.
  GuiRig::Listener below;
  CBitmap pic(guirig::strip(2, 20, 25));
  f.addView(new CKickButton(CRect(140, 45, 160, 70), &below, 8, 25, &pic));

  // `sent` is what the effect must have recorded, `popups` the menus the platform opened, each in
  // order.
  struct Case {
    const char* label;
    std::function<void()> act;
    std::string sent;
    std::string popups;
  };
  // A display click reports its position cut to whole pixels, then its cell: (50.7, 35.2) gives
  // 50, 35 and cell (40 / 8, 15 / 10) = (5, 1). Wheel distances are cut toward zero, so -1.7 is
  // sent as -1.
  const Case cases[] = {
      {"a zone's right edge", [&] { rig.click(160, 50); }, "", "P1 "},
      {"a zone's bottom edge", [&] { rig.click(150, 60); }, "", "P1 "},
      {"overlapping zones in name order", [&] { rig.click(158, 58); }, "", "P1 P2 "},
      {"a disabled pixel zone", [&] { rig.click(175, 55); }, "", ""},
      {"display: mouse record, then kind 0", [&] { rig.click(50.7, 35.2); }, "M(50,35,1) C(5,1,50,35) ", ""},
      {"idle while held: one record",
       [&] {
         // The display click in the row before began the drag that this idle reports. Shift beside
         // the left button does not end it.
         rig.platform.pointer = CPoint(60, 36);
         rig.platform.buttons = kLButton | kShift;
         f.idle();
       },
       "M(60,36,1) ", ""},
      {"the right button as well ends the drag",
       [&] {
         // Ending the drag sends one last record with 0. The next row holds the left button alone
         // again and gets nothing, so a drag does not resume by itself.
         rig.platform.buttons = kLButton | kRButton;
         f.idle();
       },
       "M(60,36,0) ", ""},
      {"no drag, no record",
       [&] {
         rig.platform.buttons = kLButton;
         f.idle();
       },
       "", ""},
      {"the display's right edge is outside", [&] { rig.click(90, 25); }, "", ""},
      {"the display's bottom edge is outside", [&] { rig.click(50, 40); }, "", ""},
      {"hot area", [&] { rig.click(100, 0); }, "H0 ", ""},
      {"the hot area's right edge is outside", [&] { rig.click(120, 5); }, "", ""},
      {"a cell zone fires whatever its enabled flag",
       [&] {
         // The menu reports a choice this time, which disarms the cell zone: the next row's click
         // at the same point sends C(2,0,...) instead of opening the menu.
         rig.platform.choice = {nullptr, 1};
         rig.click(30, 25);
       },
       "M(30,25,1) ", "P4 "},
      {"after a choice its cells do nothing", [&] { rig.click(30, 25); }, "M(30,25,1) C(2,0,30,25) ", ""},
      {"the drag ends at the next idle",
       [&] {
         rig.platform.buttons = 0;
         f.idle();
       },
       "M(30,25,0) ", ""},
      {"closed without a choice elsewhere: re-armed, not fired",
       [&] {
         rig.platform.choice = {};
         m4->popup();
         // Opening the menu directly logs a popup too; it is dropped so that the row shows only
         // what the click does.
         rig.platform.log.clear();
         rig.click(30, 25);
         f.idle();
       },
       "M(30,25,1) C(2,0,30,25) M(30,25,0) ", ""},
      {"armed again: fires and stays armed", [&] { rig.click(30, 25), rig.click(30, 25); }, "M(30,25,1) M(30,25,1) ",
       "P4 P4 "},
      {"made a choice, then set again", [&] {
         rig.platform.choice = {nullptr, 0};
         rig.click(30, 25);
         // Setting the zone again arms it after the choice. Without this the second click would
         // send a cell record and no P4.
         f.setzn(4, m4, 2, 0, 2, 1, true);
         rig.click(30, 25);
       },
       "M(30,25,1) M(30,25,1) ", "P4 P4 "},
      {"wheel 0.5", [&] { f.onWheel(CPoint(5, 5), kMouseWheelAxisY, 0.5f, 0); }, "W(0) ", ""},
      {"wheel -1.7", [&] { f.onWheel(CPoint(5, 5), kMouseWheelAxisY, -1.7f, 0); }, "W(-1) ", ""},
      {"three-argument wheel",
       [&] { EXPECT_FALSE(f.onWheel(CPoint(5, 5), 2.0f, 0)); }, "W(2) ", ""},
      {"wheel of no number", [&] { f.onWheel(CPoint(5, 5), kMouseWheelAxisY, std::nanf(""), 0); }, "W(0) ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Reading the text also empties the record, so this call discards whatever the row before
    // left.
    rig.fx.text();
    rig.platform.log.clear();
    c.act();
    EXPECT_EQ(rig.fx.text(), c.sent);
    EXPECT_EQ(rig.platform.log, c.popups);
  }
  // The first 18 characters cover one whole press and release and the start of the next, whatever
  // the number of clicks that follow.
  EXPECT_EQ(below.log.substr(0, 18), "B8 V8=1 V8=0 E8 B8") << "the button under a zone still took its clicks";
  f.removeAll();  // the views go before their bitmaps
}

TEST(CoreFrme, BeforeThePanelNoDisplayClickAndWithoutAnEffectNothingIsSent) {
  FrmeRig rig;
  rig.frame.dclicks = 1;
  // With all edges at 0 the display holds no point, not even its own corner.
  rig.click(0, 0);
  EXPECT_EQ(rig.fx.text(), "") << "the display area is empty";
  EXPECT_EQ(rig.frame.tracking, 0);

  FrmeRig quiet(false, false);
  quiet.frame.setzn(0, quiet.menu(5), 0, 0, 4, 4, false);
  quiet.frame.dleft = 10, quiet.frame.dright = 20, quiet.frame.dtop = 10, quiet.frame.dbottom = 20;
  quiet.frame.dclicks = 1;
  quiet.click(2, 2);
  quiet.click(12, 12);
  EXPECT_EQ(quiet.platform.log, "P5 ") << "zones still fire";
  EXPECT_EQ(quiet.frame.tracking, 1) << "tracking still runs";
  EXPECT_TRUE(quiet.fx.sent.empty());
}

TEST(CoreFrme, PointerReportsGoThroughTheTransform) {
  FrmeRig rig;
  CGraphicsTransform t;
  // The transform comes before the cut to whole pixels: 10.9 * 2 - 3 = 18.8 gives 18, where
  // cutting first would give 17; 7 * 0.5 + 1 = 4.5 gives 4.
  t.m11 = 2, t.dx = -3, t.m22 = 0.5, t.dy = 1;
  rig.frame.setTransform(t);
  rig.platform.pointer = CPoint(10.9, 7);
  rig.frame.mspos();
  EXPECT_EQ(rig.fx.text(), "M(18,4,0) ");
  // An unreadable position is sent as plain zeros, not transformed, which would have given (-3,
  // 1).
  rig.platform.pointerKnown = false;
  rig.frame.mspos();
  EXPECT_EQ(rig.fx.text(), "M(0,0,0) ") << "a position that cannot be read";
}

TEST(CoreFrme, WheelOff) {
  FrmeRig rig(true);
  CBitmap strip(guirig::strip(4, 10, 10));
  auto* knob = new CAnimKnob(CRect(0, 0, 10, 10), nullptr, 1, 4, 10, &strip);
  rig.frame.addView(knob);
  EXPECT_TRUE(rig.frame.onWheel(CPoint(5, 5), kMouseWheelAxisY, 2.0f, 0)) << "the stock handling still runs";
  EXPECT_NEAR(knob->getValue(), 0.2, 1e-9);
  EXPECT_FALSE(rig.frame.onWheel(CPoint(5, 5), 2.0f, 0));
  EXPECT_NEAR(knob->getValue(), 0.2, 1e-9) << "the three-argument wheel has no stock handling";
  EXPECT_EQ(rig.fx.text(), "");
  // The strip is declared after the rig and so destroyed before the frame; the knob that uses it
  // must leave first.
  rig.frame.removeAll();
}

}  // namespace
