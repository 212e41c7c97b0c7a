// The editor's GUI layer on the headless platform: each role's behaviour
// read back from the frame's pixels, the listener's calls or a recording
// draw context.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/editor/gui/CAnimKnob.h"
#include "engine/editor/gui/CBitmap.h"
#include "engine/editor/gui/CCairoContext.h"
#include "engine/editor/gui/CFrame.h"
#include "engine/editor/gui/CKickButton.h"
#include "engine/editor/gui/CMovieBitmap.h"
#include "engine/editor/gui/COptionMenu.h"
#include "engine/editor/gui/CRecordingContext.h"
#include "engine/editor/gui/CSlider.h"
#include "engine/editor/gui/CTextEdit.h"
#include "engine/editor/gui/CVSTGUITimer.h"
#include "tests/editor/GuiRig.h"

namespace {

using namespace tvgui;

TEST(GuiLayer, MovieBitmapShowsTheFrameOfItsValue) {
  GuiRig rig(64, 64);
  CBitmap strip(guirig::strip(8, 16, 16));
  auto* movie = new CMovieBitmap(CRect(8, 8, 24, 24), nullptr, 1, 8, 16, &strip);
  rig.frame.addView(movie);
  // With eight frames the highest index is 7, so the expected frame is the clamped value times 7,
  // rounded to the nearest with halves going up: 3.49 gives 3, 3.5 gives 4, and -2 and 9 end on
  // frames 0 and 7.
  const struct {
    double value;
    int frame;
  } cases[] = {{0.0, 0}, {1.0, 7}, {0.5, 4}, {3.49 / 7, 3}, {3.5 / 7, 4}, {-2.0, 0}, {9.0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    movie->setValue(c.value);
    // Marking the whole view size dirty makes idle redraw in each round, so the pixel read does
    // not depend on whether setValue asked for a redraw.
    rig.frame.invalidRect(rig.frame.getViewSize());
    rig.frame.idle();
    // The movie sits at (8, 8), so this reads the point (7, 7) inside the shown frame.
    EXPECT_EQ(rig.frame.pixel(15, 15), guirig::colour(c.frame));
    // The value is clamped here first, so frameOf is asked only about 0 to 1; the out-of-range
    // rows test the clamping of the control itself.
    EXPECT_EQ(CMovieBitmap::frameOf(c.value < 0 ? 0 : c.value > 1 ? 1 : c.value, 8), c.frame);
  }
  // The strip is declared after the rig and is destroyed before it, so the views that point to it
  // are taken out of the frame while it still exists.
  rig.frame.removeAll();
}

TEST(GuiLayer, PixelLessBitmapHasNoSizeAndDrawsNothing) {
  CBitmap none;
  EXPECT_EQ(none.getWidth(), 0.0);
  EXPECT_EQ(none.getHeight(), 0.0);
  CRecordingContext rec;
  none.draw(rec, CRect(0, 0, 10, 10));
  EXPECT_TRUE(rec.calls.empty());
  CBitmap one(guirig::strip(2, 4, 3));
  // The offset (0, 3) is the top of the second 4 x 3 image in the strip. The recorder keeps the
  // offset and the alpha as they were passed, and the earlier draw of the empty bitmap has added
  // no call.
  one.draw(rec, CRect(1, 2, 5, 5), CPoint(0, 3), 0.5f);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].what, "bitmap");
  EXPECT_EQ(rec.calls[0].offset, CPoint(0, 3));
  EXPECT_EQ(rec.calls[0].alpha, 0.5f);
  // The height is that of the whole strip, two images of 3 pixels, not of one image.
  EXPECT_EQ(one.getHeight(), 6.0);
}

TEST(GuiLayer, KnobDragAndWheelSteps) {
  GuiRig rig(64, 64);
  CBitmap strip(guirig::strip(8, 16, 16));
  auto* knob = new CAnimKnob(CRect(0, 0, 16, 16), &rig.listener, 3, 8, 16, &strip);
  rig.frame.addView(knob);
  struct Step {
    const char* label;
    char what;  // 'd' drag by dy, 'w' wheel by distance, 'c' modifier click
    double amount;
    int32_t mods;
    double value;
  };
  // The steps run in order on one knob, so each value builds on the last: 100 pixels up is half
  // the range (0.5), the fine drag adds a tenth of that (0.55), and the long drag down stops at 0.
  // A wheel notch is 0.1, or 0.01 when fine, so 0.3 then becomes 0.29. The vertical distances hold
  // for the linear knob mode, which this test does not set itself.
  const Step steps[] = {
      {"drag up half the range", 'd', -100, 0, 0.5},
      {"fine drag up", 'd', -100, kShift, 0.55},
      {"drag far down clamps", 'd', 1000, 0, 0.0},
      {"wheel up three", 'w', 3, 0, 0.3},
      {"fine wheel down one", 'w', -1, kShift, 0.29},
      {"default-value click", 'c', 0, kControl, 0.5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    if (s.what == 'd') {
      rig.drag(CPoint(8, 8), CPoint(8, 8 + s.amount), s.mods);
    } else if (s.what == 'w') {
      rig.frame.onWheel(CPoint(8, 8), kMouseWheelAxisY, static_cast<float>(s.amount), s.mods);
    } else {
      // Press and release at one point, without a move, so the change to 0.5 can come only from
      // the modifier.
      CPoint p(8, 8);
      rig.frame.onMouseDown(p, kLButton | s.mods);
      rig.frame.onMouseUp(p, kLButton | s.mods);
    }
    EXPECT_NEAR(knob->getValue(), s.value, 1e-9);
    EXPECT_FALSE(knob->isEditing());
  }
  // Every edit announced to the listener over the six gestures must also have been closed, the
  // wheel steps included.
  EXPECT_EQ(rig.listener.begins, rig.listener.ends);
  rig.frame.removeAll();
}

TEST(GuiLayer, KnobDragFollowsTheProcessWideKnobMode) {
  // A 40 x 40 knob centred at (20, 20): its sweep of 270 degrees starts 135
  // degrees left of straight up, so the pointer left of the centre is 1/6,
  // straight above it 1/2.
  guirig::Globals keep;
  // The sweep leaves a gap of 90 degrees at the bottom, and below is in its middle. belowLeft lies
  // slightly nearer the start of the sweep, yet the value is expected to stay at 1.0, the end
  // nearer to the starting value of 0.9.
  const CPoint left(0, 20), up(20, 0), below(20, 39), belowLeft(19, 39), centre(20, 20);
  struct Case {
    const char* label;
    int32_t mode;
    int32_t mods;
    double start;
    CPoint press, to;
    double afterPress, afterDrag;
  };
  // From left to up the pointer turns 90 of the 270 degrees, a third of the range. A relative turn
  // from 0.2 thus ends at about 0.533, and a fine one at about 0.233.
  const double third = 90.0 / 270.0;
  const Case cases[] = {
      {"circular: the press jumps, the drag follows", CAnimKnob::kCircularMode, 0, 0.9, left, up, 1.0 / 6, 0.5},
      {"circular: the gap holds the nearer end", CAnimKnob::kCircularMode, 0, 0.9, below, belowLeft, 1.0, 1.0},
      {"circular, fine: turns a tenth, relatively", CAnimKnob::kCircularMode, kShift, 0.2, left, up, 0.2,
       0.2 + third / 10},
      {"relative circular: turns from where it was", CAnimKnob::kRelativCircularMode, 0, 0.2, left, up, 0.2,
       0.2 + third},
      {"relative circular, back the other way", CAnimKnob::kRelativCircularMode, 0, 0.6, up, left, 0.6, 0.6 - third},
      {"relative circular, fine", CAnimKnob::kRelativCircularMode, kShift, 0.2, left, up, 0.2, 0.2 + third / 10},
      {"linear: up half the range", CAnimKnob::kLinearMode, 0, 0.0, centre, CPoint(20, -80), 0.0, 0.5},
      {"linear: sideways moves nothing", CAnimKnob::kLinearMode, 0, 0.3, left, CPoint(40, 20), 0.3, 0.3},
      {"linear, fine", CAnimKnob::kLinearMode, kShift, 0.0, centre, CPoint(20, -80), 0.0, 0.05},
  };
  CBitmap strip(guirig::strip(8, 40, 40));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new rig for each case keeps the control and listener state apart. The strip is declared
    // outside the loop and so outlives each rig.
    GuiRig rig(64, 64);
    auto* knob = new CAnimKnob(CRect(0, 0, 40, 40), &rig.listener, 3, 8, 40, &strip);
    rig.frame.addView(knob);
    // The mode belongs to the process and not to the knob, so it has to be set again for each
    // case, before the press.
    ASSERT_TRUE(CAnimKnob::setKnobMode(c.mode));
    // The relative and linear cases add to this value, while the circular press without the fine
    // key replaces it with the pointer's angle.
    knob->setValue(c.start);
    CPoint p = c.press;
    rig.frame.onMouseDown(p, kLButton | c.mods);
    // Checked between press and move, because this is where the modes differ: a plain circular
    // press jumps to 1/6 at the left point, a relative one leaves the value alone.
    EXPECT_NEAR(knob->getValue(), c.afterPress, 1e-9);
    p = c.to;
    rig.frame.onMouseMoved(p, kLButton | c.mods);
    rig.frame.onMouseUp(p, c.mods);
    EXPECT_NEAR(knob->getValue(), c.afterDrag, 1e-9);
    EXPECT_FALSE(knob->isEditing());
    rig.frame.removeAll();
  }
  // A value that is no mode is refused and changes nothing.
  ASSERT_TRUE(CAnimKnob::setKnobMode(CAnimKnob::kRelativCircularMode));
  EXPECT_FALSE(CAnimKnob::setKnobMode(3));
  EXPECT_FALSE(CAnimKnob::setKnobMode(-1));
  // The mode read back must be the one set just before the two refused calls, so a refusal that
  // switched to another mode would show here.
  EXPECT_EQ(CAnimKnob::getKnobMode(), CAnimKnob::kRelativCircularMode);
}

TEST(GuiLayer, ModifiersAreProcessWideAndOnlyTheirKeysCount) {
  // Knobs and sliders alike: a click resets to the default (0.5) when it
  // holds a key of the default-value modifier; a drag of half the range
  // moves a tenth as far when it holds a key of the fine modifier.
  guirig::Globals keep;
  // The knob's drag below is purely vertical and its expected distance is that of the linear mode.
  CAnimKnob::setKnobMode(CAnimKnob::kLinearMode);
  struct Case {
    const char* label;
    int32_t defmod, finemod;  // set before the gestures
    int32_t mods;             // held during the click and the drag
    bool resets;
    bool fine;
  };
  // One shared key is enough, so shift alone triggers the modifier made of alt and shift, and a
  // modifier of 0 matches nothing. In the last row the press does carry kLButton, the very bit set
  // as both modifiers, and still neither resets nor turns fine.
  const Case cases[] = {
      {"stock: control resets", kControl, kShift, kControl, true, false},
      {"stock: shift is fine", kControl, kShift, kShift, false, true},
      {"alt resets, control no longer", kAlt, kShift, kControl, false, false},
      {"alt resets", kAlt, kShift, kAlt, true, false},
      {"apple is fine, shift no longer", kControl, kApple, kShift, false, false},
      {"apple is fine", kControl, kApple, kApple, false, true},
      {"either key of a two-key modifier", kAlt | kShift, kApple, kShift, true, false},
      {"no keys: the default click is off", 0, kShift, kControl, false, false},
      {"a mouse button is no modifier", kLButton, kLButton, 0, false, false},
  };
  CBitmap strip(guirig::strip(8, 16, 16));
  CBitmap handle(guirig::strip(1, 10, 10));
  for (const Case& c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(std::string(c.label) + (kind == 0 ? " (knob)" : " (slider)"));
      CControl::setDefaultValueModifier(c.defmod);
      CControl::setZoomModifier(c.finemod);
      GuiRig rig(300, 300);
      CControl* ctl;
      CPoint from, to;
      if (kind == 0) {
        ctl = new CAnimKnob(CRect(0, 0, 16, 16), &rig.listener, 3, 8, 16, &strip);
        // Half the drag range upwards adds 0.5, so the knob goes from 0.2 to 0.7, or to 0.25 when
        // fine.
        from = CPoint(8, 8), to = CPoint(8, 8 - CAnimKnob::kDragRange / 2);
      } else {
        auto* s = new CHorizontalSlider(CRect(0, 0, 100, 10), &rig.listener, 1, 0, 90, &handle, nullptr);
        // At 0.2 the handle covers 18 to 28, so the click at 50 is beside it. Relative touch mode
        // is needed here because a free click would move the value and hide whether the modifier
        // did.
        s->setMode(CSlider::kRelativeTouchMode);
        ctl = s;
        // 45 pixels of a travel of 90 is half the range, the same share as the knob's drag, so
        // both kinds have the same expected values.
        from = CPoint(50, 5), to = CPoint(95, 5);
      }
      rig.frame.addView(ctl);
      ctl->setDefaultValue(0.5);
      // 0.2 differs from the default of 0.5, so a reset cannot be mistaken for an untouched value.
      ctl->setValue(0.2);
      CPoint p = from;
      rig.frame.onMouseDown(p, kLButton | c.mods);
      rig.frame.onMouseUp(p, c.mods);
      EXPECT_NEAR(ctl->getValue(), c.resets ? 0.5 : 0.2, 1e-9) << "the click";
      ctl->setValue(0.2);
      // No drag is tried where the modifier resets, as the press alone would already put the value
      // at 0.5.
      if (!c.resets) {
        rig.drag(from, to, c.mods);
        EXPECT_NEAR(ctl->getValue(), c.fine ? 0.25 : 0.7, 1e-9) << "the drag";
      }
      rig.frame.removeAll();
    }
  }
}

TEST(GuiLayer, KickButtonIsOneWhileHeld) {
  GuiRig rig(64, 64);
  CBitmap pic(guirig::strip(2, 12, 8));
  auto* kick = new CKickButton(CRect(0, 0, 12, 8), &rig.listener, 7, 8, &pic);
  rig.frame.addView(kick);
  CPoint in(5, 4), out(40, 40);
  struct Step {
    const char* label;
    int kind;  // 0 down, 1 move, 2 up
    CPoint at;
    double value;
    std::string log;
  };
  // The edit opens with the press and closes with the release. Leaving and returning change the
  // value inside that one edit, so they log a V but no B or E.
  const Step steps[] = {
      {"press", 0, in, 1.0, "B7 V7=1 "},
      {"leave", 1, out, 0.0, "V7=0 "},
      {"return", 1, in, 1.0, "V7=1 "},
      {"release", 2, in, 0.0, "V7=0 E7 "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    // Cleared at every step, so the log compared below holds the calls of that step alone.
    rig.listener.log.clear();
    CPoint p = s.at;
    if (s.kind == 0) rig.frame.onMouseDown(p, kLButton);
    if (s.kind == 1) rig.frame.onMouseMoved(p, kLButton);
    if (s.kind == 2) rig.frame.onMouseUp(p, 0);
    EXPECT_EQ(kick->getValue(), s.value);
    EXPECT_EQ(rig.listener.log, s.log);
    rig.frame.idle();
    EXPECT_EQ(rig.frame.pixel(2, 2), guirig::colour(s.value > 0.5 ? 1 : 0)) << "the image of the state";
  }
  rig.frame.removeAll();
}

TEST(GuiLayer, SliderHandlePositionsForBothStylesAndEveryMode) {
  // A 100-pixel track, handle 10 x 10, travel from 0 to 90: value v puts
  // the handle's leading edge at 90 v (kLeft) or 90 (1 - v) (kBottom).
  CBitmap handle(guirig::strip(1, 10, 10));
  struct Case {
    const char* label;
    bool vertical;
    int32_t mode;
    double start;
    double click;     // along the axis
    double dragTo;    // along the axis, after the click
    double afterClick;
    double afterDrag;
  };
  // A free click centres the 10-pixel handle on the pointer: 50 puts the leading edge at 45, and
  // 45 / 90 is 0.5. For the bottom style 23 gives an edge of 18 and a value of 1 - 0.2 = 0.8. The
  // touch modes add the distance moved instead: from 70 to 79 is 9 / 90, so 0.2 becomes 0.3.
  const Case cases[] = {
      {"touch, beside the handle: nothing", false, CSlider::kTouchMode, 0.0, 50, 80, 0.0, 0.0},
      {"touch, on the handle: drags by travel", false, CSlider::kTouchMode, 0.0, 5, 50, 0.0, 0.5},
      {"relative touch anywhere", false, CSlider::kRelativeTouchMode, 0.2, 70, 79, 0.2, 0.3},
      {"free click jumps the centre", false, CSlider::kFreeClickMode, 0.0, 50, 59, 0.5, 0.6},
      {"ramp steps toward the click", false, CSlider::kRampMode, 0.0, 95, 95, 0.1, 0.2},
      {"use global (free click)", false, CSlider::kUseGlobal, 0.0, 14, 14, 1.0 / 10, 1.0 / 10},
      {"bottom: touch on the handle", true, CSlider::kTouchMode, 0.0, 95, 50, 0.0, 0.5},
      {"bottom: relative touch", true, CSlider::kRelativeTouchMode, 0.5, 10, 1, 0.5, 0.6},
      {"bottom: free click", true, CSlider::kFreeClickMode, 0.0, 50, 95, 0.5, 0.0},
      {"bottom: ramp", true, CSlider::kRampMode, 0.0, 5, 5, 0.1, 0.2},
      {"bottom: use global", true, CSlider::kUseGlobal, 0.0, 23, 23, 0.8, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuiRig rig(120, 120);
    CSlider* s;
    if (c.vertical)
      s = new CVerticalSlider(CRect(0, 0, 10, 100), &rig.listener, 1, 0, 90, &handle, nullptr);
    else
      s = new CHorizontalSlider(CRect(0, 0, 100, 10), &rig.listener, 1, 0, 90, &handle, nullptr);
    rig.frame.addView(s);
    s->setMode(c.mode);
    s->setValue(c.start);
    // The cases give one coordinate along the track; 5 is the middle across its 10 pixels.
    auto at = [&](double a) { return c.vertical ? CPoint(5, a) : CPoint(a, 5); };
    CPoint p = at(c.click);
    rig.frame.onMouseDown(p, kLButton);
    EXPECT_NEAR(s->getValue(), c.afterClick, 1e-9);
    p = at(c.dragTo);
    // The move is sent even where the pointer stays put. In ramp mode the press and this move each
    // step by 0.1, which is how 0.2 is reached, and the release adds nothing.
    rig.frame.onMouseMoved(p, kLButton);
    rig.frame.onMouseUp(p, 0);
    EXPECT_NEAR(s->getValue(), c.afterDrag, 1e-9);
    // The edge is worked out from the value the slider reports, so this checks that the handle
    // agrees with the value, apart from the table's numbers.
    const double lead = 90 * (c.vertical ? 1 - s->getValue() : s->getValue());
    const CRect h = s->handleRect();
    EXPECT_NEAR(c.vertical ? h.top : h.left, lead, 1e-9);
    rig.frame.idle();
    const CPoint mid = c.vertical ? CPoint(5, lead + 5) : CPoint(lead + 5, 5);
    EXPECT_EQ(rig.frame.pixel(static_cast<int>(mid.x), static_cast<int>(mid.y)), guirig::colour(0)) << "handle drawn";
    rig.frame.removeAll();
  }
}

TEST(GuiLayer, OptionMenuChoicesSeparatorsSubmenusAndChecks) {
  GuiRig rig(64, 64);
  auto* menu = new COptionMenu(CRect(10, 10, 50, 20), &rig.listener, 9);
  auto* sub = new COptionMenu(CRect(), nullptr, 0);
  menu->addEntry("zero");
  menu->addEntry("-");
  menu->addEntry(sub, "more");
  menu->addEntry("three");
  sub->addEntry("a");
  sub->addEntry("b");
  // Drops the creator's reference once the entry has been added. The submenu is still used below
  // and lives on through its parent, so this must not come before addEntry.
  sub->forget();
  rig.frame.addView(menu);
  struct Case {
    const char* label;
    COptionMenu* shown;  // the menu the choice is made in (null: none)
    int32_t index;
    int32_t last;
    bool inSub;
    std::string log;
  };
  // The log shows V9=1 for entry 3 as well as for the submenu's entry 1, so the value does not
  // tell which entry was chosen; the last result and its menu do. A popup without a valid choice
  // sets the last result back to -1 and sends the listener nothing.
  const Case cases[] = {
      {"entry 3", menu, 3, 3, false, "B9 V9=1 E9 "},
      {"closed without a choice", nullptr, -1, -1, false, ""},
      {"a separator is no choice", menu, 1, -1, false, ""},
      {"entry b of the submenu", sub, 1, 1, true, "B9 V9=1 E9 "},
      {"the submenu's own entry is no choice", menu, 2, -1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rig.listener.log.clear();
    // The choice is set before the press because the result is read as soon as onMouseDown
    // returns.
    rig.platform.choice = {c.shown, c.index};
    if (c.shown == nullptr) rig.platform.choice = {};
    CPoint p(20, 15);
    rig.frame.onMouseDown(p, kLButton);
    EXPECT_EQ(menu->getLastResult(), c.last);
    int32_t idx = -2;
    COptionMenu* in = menu->getLastItemMenu(idx);
    EXPECT_EQ(in, c.last < 0 ? nullptr : c.inSub ? sub : menu);
    EXPECT_EQ(rig.listener.log, c.log);
  }
  EXPECT_EQ(rig.platform.popupAt, CPoint(10, 10)) << "pops up at the menu's corner";
  // Each menu keeps its own current entry. The closed popup, the separator and the submenu's own
  // entry have not moved either of them, so the main menu is still at 3 from the first case.
  EXPECT_EQ(sub->getCurrentIndex(), 1);
  EXPECT_EQ(menu->getCurrentIndex(), 3);

  // This menu is never added to the frame; in the multiple check style setCurrent flips the check
  // of one entry.
  COptionMenu checks(CRect(0, 0, 10, 10), nullptr, 0, nullptr, COptionMenu::kMultipleCheckStyle);
  checks.addEntry("x");
  checks.addEntry("y");
  EXPECT_TRUE(checks.setCurrent(1));
  EXPECT_TRUE(checks.isChecked(1));
  EXPECT_FALSE(checks.isChecked(0));
  EXPECT_TRUE(checks.setCurrent(1));
  EXPECT_FALSE(checks.isChecked(1)) << "a second setCurrent toggles the check off";
  // Two entries have the indexes 0 and 1, so 2 is the first one past the end and is refused.
  EXPECT_FALSE(checks.setCurrent(2));
  rig.frame.removeAll();
}

TEST(GuiLayer, TextEditTypingAndReturn) {
  GuiRig rig(100, 40);
  auto* edit = new CTextEdit(CRect(0, 0, 100, 20), &rig.listener, 4, "ab");
  rig.frame.addView(edit);
  auto key = [&](int32_t ch, int32_t virt) {
    VstKeyCode k;
    k.character = ch;
    k.virt = virt;
    return rig.frame.onKeyDown(k);
  };
  EXPECT_EQ(key('x', 0), -1) << "no focus, no editing";
  // Taking the focus is enough to start editing, without a click.
  rig.frame.setFocusView(edit);
  ASSERT_TRUE(edit->isEditing());
  struct Step {
    int32_t ch;
    int32_t virt;
    std::string text;
    int32_t caret;
  };
  // The steps build on each other, starting from "ab" with the caret at its end. Backspace removes
  // the character before the caret and delete the one after it; right at the end of the text stays
  // there. The codes 7 and 0x80 are ignored, while a space is inserted.
  const Step steps[] = {
      {'c', 0, "abc", 3},       {0, VKEY_LEFT, "abc", 2},   {0, VKEY_BACK, "ac", 1},
      {0, VKEY_HOME, "ac", 0},  {0, VKEY_DELETE, "c", 0},    {'1', 0, "1c", 1},
      {0, VKEY_END, "1c", 2},   {0, VKEY_RIGHT, "1c", 2},    {7, 0, "1c", 2},
      {0x80, 0, "1c", 2},       {' ', 0, "1c ", 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    key(s.ch, s.virt);
    EXPECT_EQ(edit->getText(), s.text);
    EXPECT_EQ(edit->getCaret(), s.caret);
  }
  // Drops the calls logged so far, so that the comparison sees what return alone sends.
  rig.listener.log.clear();
  EXPECT_EQ(key(0, VKEY_RETURN), 1);
  EXPECT_FALSE(edit->isEditing());
  EXPECT_EQ(rig.listener.log, "V4=0 E4 ");
  EXPECT_EQ(rig.frame.getFocusView(), nullptr);

  // A click opens it again and places the caret by the text widths.
  CPoint p(2 + edit->textWidth("1") + 0.4, 10);
  // The point is 0.4 pixels past the end of the "1" for a text that starts 2 pixels in, so the
  // nearest gap is the one after the first character.
  rig.frame.onMouseDown(p, kLButton);
  EXPECT_TRUE(edit->isEditing());
  EXPECT_EQ(edit->getCaret(), 1);
  // Inside the 100 x 40 frame but below the edit, which ends at y 20.
  CPoint away(50, 35);
  rig.frame.onMouseDown(away, kLButton);
  EXPECT_FALSE(edit->isEditing()) << "a click elsewhere ends editing";

  // While a key hook is installed no key reaches the focus view.
  rig.frame.setFocusView(edit);
  GuiRig::Hook hook;
  rig.frame.setKeyboardHook(&hook);
  // The 1 is the hook's answer here, since the text stays as it was although the edit has the
  // focus.
  EXPECT_EQ(key('z', 0), 1);
  EXPECT_EQ(edit->getText(), "1c ");
  EXPECT_EQ(hook.keys, 1);
  // The hook is declared after the rig and is destroyed first, so the frame must let go of it
  // before the test ends.
  rig.frame.setKeyboardHook(nullptr);
  rig.frame.removeAll();
}

TEST(GuiLayer, GradientAndRoundCapPixels) {
  COffscreenContext off(40, 20);
  CGraphicsPath box;
  box.addRect(CRect(0, 0, 40, 10));
  // The colour is taken at pixel centres: column 20 is at 20.5 / 40, giving red about 124 and blue
  // about 131, hence the tolerance of 8 around 128.
  off.fillLinearGradient(box, CGradient({255, 0, 0, 255}, {0, 0, 255, 255}), CPoint(0, 0), CPoint(40, 0));
  const uint32_t left = off.pixel(0, 5), right = off.pixel(39, 5), mid = off.pixel(20, 5);
  EXPECT_GT((left >> 16) & 255, 240u);
  EXPECT_GT(right & 255, 240u);
  EXPECT_NEAR(static_cast<double>((mid >> 16) & 255), 128.0, 8.0);
  EXPECT_NEAR(static_cast<double>(mid & 255), 128.0, 8.0);

  // A 6-pixel line from x 10 to 30 at y 15: round caps reach 3 pixels past
  // each end, butt caps stop there.
  for (const bool round : {true, false}) {
    SCOPED_TRACE(round);
    COffscreenContext c(40, 20);
    c.setFrameColor({0, 255, 0, 255});
    c.setLineWidth(6);
    c.setLineCap(round ? kLineCapRound : kLineCapButt);
    c.drawLine(CPoint(10, 15), CPoint(30, 15));
    EXPECT_EQ(c.pixel(20, 15), 0xFF00FF00u);
    // Column 8 lies wholly within the round cap of radius 3 around x 10, so it has the exact line
    // colour. Column 7 would be covered only in part and fail the exact comparison; column 31
    // mirrors 8 at the other end.
    EXPECT_EQ(c.pixel(8, 15) == 0xFF00FF00u, round);
    EXPECT_EQ(c.pixel(31, 15) == 0xFF00FF00u, round);
  }
}

TEST(GuiLayer, RecordingContextSeesClipsColoursAndGeometry) {
  CRecordingContext rec;
  rec.setFillColor({1, 2, 3, 4});
  rec.setLineWidth(2.5);
  rec.drawRect(CRect(1, 2, 3, 4), kDrawFilled);
  CGraphicsPath path;
  path.beginSubpath(CPoint(5, 6)).addLine(CPoint(9, 1)).closeSubpath();
  rec.drawGraphicsPath(path, kDrawStroked);
  ASSERT_EQ(rec.calls.size(), 2u);
  // The setters add no calls of their own; each drawing call carries the colour and line width in
  // force when it was made.
  EXPECT_EQ(rec.calls[0].fill, (CColor{1, 2, 3, 4}));
  EXPECT_EQ(rec.calls[0].width, 2.5);
  // A path is recorded by its bounding box: the points (5, 6) and (9, 1) give left 5, top 1, right
  // 9, bottom 6.
  EXPECT_EQ(rec.calls[1].r, CRect(5, 1, 9, 6));

  // A container draws its children in add order, each clipped to itself.
  CFrame frame(CRect(0, 0, 50, 50));
  CBitmap a(guirig::strip(1, 10, 10)), b(guirig::strip(1, 10, 10));
  auto* va = new CView(CRect(0, 0, 10, 10));
  auto* vb = new CView(CRect(5, 5, 15, 15));
  va->setBackground(&a);
  vb->setBackground(&b);
  frame.addView(vb);
  // The second argument names the view to insert before, so a is drawn first although it was added
  // last.
  frame.addView(va, vb);
  CRecordingContext draw;
  frame.drawRect(draw, CRect(0, 0, 50, 50));
  ASSERT_EQ(draw.calls.size(), 2u);
  EXPECT_EQ(draw.calls[0].bitmap, &a) << "inserted before b";
  EXPECT_EQ(draw.calls[1].bitmap, &b);
  // The point (7, 7) lies in both views, which overlap from 5 to 10.
  CPoint p(7, 7);
  EXPECT_EQ(frame.getViewAt(p), vb) << "the last drawn is on top";
  // With false the frame does not release the view, so the reference passes to the test, which
  // gives it up with forget below.
  frame.removeView(va, false);
  EXPECT_EQ(frame.getNbViews(), 1);
  va->forget();
  frame.removeAll();
}

TEST(GuiLayer, TimerTicksOnTheInjectedClock) {
  GuiRig rig(10, 10);
  GuiRig::Ticks target;
  CVSTGUITimer timer(&target, 0, &rig.frame);
  EXPECT_EQ(timer.getPeriod(), 1) << "at least 1 ms";
  timer.setPeriod(50);
  // Stopping and starting after the change of period makes the timer count its 50 ms from the
  // clock's present time.
  timer.stop();
  timer.start();
  // The tick counts are running totals. At 400 six periods have passed since 100, but a late idle
  // gives a single tick and does not catch up; the next one is due at 450.
  const struct {
    int64_t now;
    int ticks;
  } steps[] = {{49, 0}, {50, 1}, {60, 1}, {100, 2}, {400, 3}, {449, 3}, {450, 4}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.now);
    rig.clock = s.now;
    rig.frame.idle();
    EXPECT_EQ(target.ticks, s.ticks);
  }
  timer.stop();
  // Far beyond many periods, so a timer that was still running would tick at this idle.
  rig.clock = 10000;
  rig.frame.idle();
  EXPECT_EQ(target.ticks, 4);
}

TEST(GuiLayer, FrameExportsItsImage) {
  GuiRig rig(16, 16);
  CBitmap bg(guirig::strip(1, 16, 16));
  rig.frame.setBackground(&bg);
  // Idle draws the frame, which gives the platform an image and the export its pixels.
  rig.frame.idle();
  ASSERT_FALSE(rig.platform.shown.empty());
  const std::string file = rig.dir.path() + "/frame.png";
  ASSERT_TRUE(rig.frame.writePng(file));
  cairo_surface_t* back = cairo_image_surface_create_from_png(file.c_str());
  // Cairo reports a failed read through the status of the surface it returns, not with a null
  // pointer, so the status is checked before a pixel is read.
  ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(CCairoContext::pixelOf(back, 3, 3), guirig::colour(0));
  cairo_surface_destroy(back);
  // The bitmap is destroyed before the rig, so the frame must stop pointing to it first.
  rig.frame.setBackground(nullptr);
}

}  // namespace
