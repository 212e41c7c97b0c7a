// The editor's own controls on the headless platform: indicator groups,
// numeric displays with their text entry, knobs and push-button pairs, and
// the XY pad, each read back from the frame's views and pixels, the
// listener's calls and the messages a recording effect receives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/editor/CoreKkgr.h"
#include "engine/editor/CoreMakb.h"
#include "engine/editor/CoreNdsp.h"
#include "engine/editor/CorePdxy.h"
#include "engine/editor/CoreTcte.h"
#include "engine/editor/CoreVgrp.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/RecordingContext.h"
#include "tests/editor/FrmeRig.h"
#include "tests/editor/GuiRig.h"

namespace ctlrig {

using namespace tvgui;

// Rig: an editor frame held by a shared handle, as the controls hold it,
// on the headless platform, with a recording effect and a logging listener.
struct Rig {
  // Only the frame's effect pointer depends on withFx; `fx` itself exists either way, so a test
  // can still read an empty `fx.sent` when the frame was given none.
  explicit Rig(bool withFx = true)
      : frame(new CoreFrme(Rect(0, 0, 200, 100), nullptr, withFx ? &fx : nullptr, false)) {
    frame->open(nullptr, &platform);
  }
  // The body runs before the members are destroyed, so the views leave the frame while the
  // listener, platform and effect they may call still exist. A bitmap used by a view has to be
  // declared before the Rig for the same reason.
  ~Rig() { frame->removeAll(); }

  // views: the frame's children in drawing order.
  std::vector<View*> views() const {
    // The result is a snapshot of raw pointers that hold no references. Take a new one after views
    // are added, removed or restacked.
    std::vector<View*> v;
    for (int32_t i = 0; i < frame->getNbViews(); ++i) v.push_back(frame->getView(i));
    return v;
  }
  bool holds(const View* v) const {
    // Compares addresses and never looks into `v`, so it works equally for a view that has left
    // the frame.
    for (View* w : views())
      if (w == v) return true;
    return false;
  }
  void press(double x, double y, int32_t buttons) {
    Point p(x, y);
    frame->onMouseDown(p, buttons);
  }
  void click(double x, double y, int32_t buttons = kLButton) {
    // `buttons` may carry a modifier or kDoubleClick as well as the button. Only the press sees
    // these bits; the release is sent with 0.
    press(x, y, buttons);
    Point p(x, y);
    frame->onMouseUp(p, 0);
  }
  void move(double x, double y, int32_t buttons) {
    Point p(x, y);
    frame->onMouseMoved(p, buttons);
  }
  // A key is given either as a character or as a virtual key. Callers pass 0 as `ch` for the
  // latter and VKEY_NONE as `virt` for the former.
  void key(int32_t ch, int32_t virt) {
    VstKeyCode k;
    k.character = ch;
    k.virt = virt;
    frame->onKeyDown(k);
  }
  // typeText: replaces the focused entry's text by `text` key by key.
  void typeText(const std::string& text) {
    // VKEY_END comes first because backspace deletes to the left of the caret. The 64 presses are
    // a fixed limit: a starting text longer than that would keep its beginning, while the entries
    // here start with "2.5".
    key(0, VKEY_END);
    for (int i = 0; i < 64; ++i) key(0, VKEY_BACK);
    for (char c : text) key(c, VKEY_NONE);
  }
  // draw: redraws the whole frame.
  void draw() {
    // The first call marks everything dirty and idle() does the painting, so pixels read without
    // this call may be those of an earlier state.
    frame->invalidRect(frame->getViewSize());
    frame->idle();
  }

  // The order of these members matters. The frame's constructor takes the address of `fx` and
  // open() that of `platform`; as `frame` is declared last it is built after them and its handle
  // is released first.
  FakeFx fx;
  HeadlessPlatform platform;
  GuiRig::Listener listener;
  CoreHndl<CoreFrme> frame;
};

// The text events (message 100100, kind 7) sent: "T(index,flag,value)".
std::string textEvents(FakeFx& fx) {
  // Reading the events also clears them, so each call returns just what was sent since the
  // previous one.
  std::string s;
  for (const FakeFx::Msg& m : fx.sent) {
    // The size test must precede the copies below, which read up to byte 24. Anything else appears
    // as "?id ", so an unexpected message makes the string comparison fail instead of going
    // unnoticed.
    if (m.id != CorePmsg::kEvent || m.bytes.size() != 48) {
      s += "?" + std::to_string(m.id) + " ";
      continue;
    }
    // The fields are copied out at fixed offsets: a 16-bit kind at 0, the index at 8, the flag at
    // 12 and the double at 16. memcpy is used since the byte buffer promises no alignment for the
    // wider types.
    int16_t kind;
    int32_t index, flag;
    double v;
    std::memcpy(&kind, m.bytes.data(), 2);
    std::memcpy(&index, m.bytes.data() + 8, 4);
    std::memcpy(&flag, m.bytes.data() + 12, 4);
    std::memcpy(&v, m.bytes.data() + 16, 8);
    // The longest text, with a six-character kind, two eleven-character integers and a %g of
    // thirteen, takes 47 characters, so 64 is enough.
    char t[64];
    std::snprintf(t, sizeof t, "T%d(%d,%d,%g) ", kind, index, flag, v);
    s += t;
  }
  fx.sent.clear();
  return s;
}

// The entry's "0" is this wide in the tests that size entries.
double zeroWidth(const CoreTcte&, const char*) { return 9.3; }

}  // namespace ctlrig

namespace {

using namespace tvgui;
using ctlrig::Rig;

// Glyph set of twelve: digits, "-" and the fill "_" (glyph 11).
constexpr const char* kGlyphs = "0123456789-_";

// ---------------------------------------------------------------- groups

TEST(CoreVgrp, RowsShownForValuesInEveryLayout) {
  // The four bitmaps look alike. They are separate objects so that a background's address tells
  // which row is shown.
  Bitmap led[4] = {Bitmap(guirig::strip(1, 8, 8)), Bitmap(guirig::strip(1, 8, 8)), Bitmap(guirig::strip(1, 8, 8)),
                    Bitmap(guirig::strip(1, 8, 8))};
  Rig rig;
  // One place: four LEDs at (10, 10). Several places: row 3 elsewhere.
  // Visibility mode: the rows stay placed and are shown and hidden.
  CoreVgrp one(4, rig.frame), several(4, rig.frame), shown(4, rig.frame);
  shown.vismd();
  // `one` gets the same point for every row, which is what makes it single(). In `several` rows 0
  // to 2 share a point and row 3 alone differs, so one odd row is enough to lose the shared view.
  for (int32_t r = 0; r < 4; ++r) {
    one.addrw(r, 10 + r, 10, 10, &rig.listener, &led[r]);
    several.addrw(r, 20 + r, r == 3 ? 60 : 30, 30, &rig.listener, &led[r]);
    shown.addrw(r, 30 + r, 100 + 10 * r, 50, &rig.listener, &led[r]);
  }
  EXPECT_TRUE(one.single());
  EXPECT_FALSE(several.single());
  EXPECT_FALSE(shown.single());
  EXPECT_EQ(rig.frame->getNbViews(), 4) << "only the visibility-mode rows are placed before a value";

  // The rows fit value * 4 cut to a whole number and held to 0..3: 0.24 gives 0.96, row 0; 0.25
  // gives 1; 1.0 gives 4, held to 3. -1e300 fits no integer type, so the limit has to apply before
  // any conversion.
  const struct {
    double value;
    int32_t row;
  } cases[] = {{0.0, 0}, {0.24, 0}, {0.25, 1}, {0.99, 3}, {1.0, 3}, {-0.1, 0}, {7.0, 3}, {-1e300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    one.setvl(c.value), several.setvl(c.value), shown.setvl(c.value);
    // One view for the four LEDs, its background the row's bitmap.
    ASSERT_NE(one.singleview(), nullptr);
    EXPECT_TRUE(rig.holds(one.singleview()));
    EXPECT_EQ(one.singleview()->getBackground(), &led[c.row]);
    // Separate views: the row's view alone is in the frame.
    EXPECT_EQ(several.current(), c.row);
    for (int32_t r = 0; r < 4; ++r) {
      // In this layout membership of the frame marks the current row, whereas the visibility-mode
      // group keeps all four views in the frame and marks it with isVisible().
      EXPECT_EQ(rig.holds(several.row(r).view.get()), r == c.row) << "row " << r;
      EXPECT_TRUE(rig.holds(shown.row(r).view.get())) << "row " << r;
      EXPECT_EQ(shown.row(r).view->isVisible(), r == c.row) << "row " << r;
      EXPECT_EQ(shown.row(r).placed, 1);
    }
    // The sum is one shared LED view, one view of `several` and the four of `shown`. It stays
    // constant over all the values, so a change of row neither piles up views nor loses them.
    EXPECT_EQ(rig.frame->getNbViews(), 1 + 1 + 4);
  }
}

TEST(CoreVgrp, FirstValueActsRepeatsAndBadValuesDoNothing) {
  Bitmap bar(guirig::strip(10, 8, 4));
  Bitmap led(guirig::strip(1, 8, 8));
  Rig rig;
  // A new group fed 0.0 shows row 0: the last value starts below 0..1.
  CoreVgrp rows(2, rig.frame);
  rows.addrw(0, 1, 0, 0, &rig.listener, &led);
  rows.addrw(1, 2, 20, 0, &rig.listener, &led);
  rows.setvl(0.0);
  EXPECT_EQ(rows.current(), 0);
  EXPECT_TRUE(rig.holds(rows.row(0).view.get()));

  CoreVgrp strip(1, rig.frame), reversed(1, rig.frame), empty(0, rig.frame);
  // The two strips differ in the reversed flag and are fed the same value below, so their views
  // can be compared directly.
  strip.strip(10, 3, 0, 20, &rig.listener, &bar, false, false);
  reversed.strip(10, 4, 0, 30, &rig.listener, &bar, true, false);
  CoreMvbt* sv = strip.row(0).view.get();
  CoreMvbt* rv = reversed.row(0).view.get();
  EXPECT_EQ(sv->getViewSize(), Rect(0, 20, 8, 24)) << "one frame high";
  EXPECT_TRUE(strip.setvl(0.2));
  // The result does not simply mean that the view changed: the reversed strip returns false here,
  // yet the next lines show that its view took the new value.
  EXPECT_FALSE(reversed.setvl(0.2));
  EXPECT_DOUBLE_EQ(sv->getValue(), 0.2);
  EXPECT_DOUBLE_EQ(rv->getValue(), 0.75) << "1 - 0.2 - half a step of 10 frames";

  // A repeat, or a value that is not a number, leaves the view alone.
  sv->setValue(0.9);
  // The view was set to 0.9 behind the group's back, so any write by the group would show. The
  // closing 0.2 proves that NaN and the infinities did not replace the remembered value; otherwise
  // it would count as new.
  const double bad[] = {0.2, std::nan(""), INFINITY, -INFINITY, 0.2};
  for (double v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(strip.setvl(v));
    EXPECT_DOUBLE_EQ(sv->getValue(), 0.9);
  }
  EXPECT_FALSE(rows.setvl(std::nan("")));
  EXPECT_EQ(rows.current(), 0);

  // The empty form only remembers values; a strip built in it later is
  // the one-row form.
  EXPECT_FALSE(empty.setvl(0.5));
  // One view each for `rows`, `strip` and `reversed`; the group of no rows adds nothing.
  EXPECT_EQ(rig.frame->getNbViews(), 3);
  empty.strip(10, 5, 0, 40, &rig.listener, &bar, false, false);
  EXPECT_EQ(empty.count(), 1);
  // 0.6 differs from the 0.5 remembered above, so it cannot be taken for a repeat.
  EXPECT_TRUE(empty.setvl(0.6));
}

TEST(CoreVgrp, OutOfRangeShapesAreSafe) {
  Bitmap bar(guirig::strip(4, 8, 4));
  Bitmap led(guirig::strip(1, 8, 8));
  Rig rig;
  // Fewer than one frame: one frame as high as the bitmap.
  CoreVgrp strip(1, rig.frame);
  // With the frame count raised to 1, the reversed value is 1 - value - 0.5 / 1: 0.0 gives 0.5 and
  // 0.25 gives 0.25. Using the raw count would divide by zero in the first case. The view is 16
  // high, the whole strip of four frames of 4.
  const struct {
    int32_t frames;
    double value, shown;
  } shapes[] = {{0, 0.0, 0.5}, {-3, 0.25, 0.25}};
  for (const auto& c : shapes) {
    SCOPED_TRACE(c.frames);
    strip.strip(c.frames, 1, 0, 0, &rig.listener, &bar, true, false);
    EXPECT_EQ(strip.row(0).view->getViewSize(), Rect(0, 0, 8, 16));
    strip.setvl(c.value);
    EXPECT_DOUBLE_EQ(strip.row(0).view->getValue(), c.shown) << "reversed by half of one frame";
  }
  EXPECT_EQ(rig.frame->getNbViews(), 1) << "a rebuilt strip replaces its view";
  // Rows outside the group are ignored.
  CoreVgrp rows(2, rig.frame), none(-2, rig.frame);
  // Index 2 is the first one past a group of two, -1 the last one before it. A group made with a
  // negative count ends up with zero rows, so even row 0 is outside it.
  for (int32_t r : {-1, 2, 1000}) rows.addrw(r, 2, 0, 0, &rig.listener, &led);
  none.addrw(0, 2, 0, 0, &rig.listener, &led);
  EXPECT_EQ(rows.added(), 0);
  EXPECT_EQ(none.count(), 0);
  EXPECT_FALSE(rows.setvl(0.9));
  EXPECT_EQ(rig.frame->getNbViews(), 1) << "rows without views place nothing";
}

TEST(CoreVgrp, RestackAndDestructionKeepTheFrameConsistent) {
  Bitmap bar(guirig::strip(3, 8, 4));
  Bitmap led(guirig::strip(1, 8, 8));
  Rig rig;
  // Held by unique_ptr so that the groups can be destroyed at a chosen point while the frame lives
  // on.
  auto one = std::make_unique<CoreVgrp>(3, rig.frame);
  auto several = std::make_unique<CoreVgrp>(3, rig.frame);
  auto shown = std::make_unique<CoreVgrp>(3, rig.frame);
  auto strip = std::make_unique<CoreVgrp>(1, rig.frame);
  shown->vismd();
  for (int32_t r = 0; r < 3; ++r) {
    one->addrw(r, r, 0, 0, &rig.listener, &led);
    several->addrw(r, r, 10 * r, 20, &rig.listener, &led);
    shown->addrw(r, r, 10 * r, 40, &rig.listener, &led);
  }
  strip->strip(3, 9, 50, 50, &rig.listener, &bar, false, false);
  // 0.5 * 3 is 1.5, so row 1 is current in each three-row group; the order check below relies on
  // that.
  for (auto* g : {one.get(), several.get(), shown.get(), strip.get()}) g->setvl(0.5);
  EXPECT_EQ(rig.frame->getNbViews(), 1 + 1 + 3 + 1);

  // Restacking puts the placed views above a view added later, and places
  // nothing else.
  auto* later = new View(Rect(0, 0, 200, 100));
  rig.frame->addView(later);
  // The frame holds the three views of `shown`, the strip, `one`, `several` and `later`. Moving
  // `several` and then `one` to the end leaves `later` at index 4, `several` at 5 and `one` at 6;
  // swapping the two calls would swap the last two.
  several->rstck();
  one->rstck();
  EXPECT_EQ(rig.frame->getNbViews(), 7);
  const std::vector<View*> order = rig.views();
  EXPECT_EQ(order[4], later);
  EXPECT_EQ(order[5], several->row(1).view.get());
  EXPECT_EQ(order[6], one->singleview());

  for (auto* g : {one.get(), several.get(), shown.get(), strip.get()}) g->rstck();
  EXPECT_EQ(rig.frame->getNbViews(), 7);
  one.reset(), several.reset(), shown.reset(), strip.reset();
  ASSERT_EQ(rig.frame->getNbViews(), 1) << "no view of a destroyed group stays in the frame";
  EXPECT_EQ(rig.frame->getView(0), later);
  // Drawing walks the views that are left, so a reference to a destroyed one would be used here.
  rig.draw();
}

TEST(CoreVgrp, ControlsOutliveTheFramesViews) {
  // The frame lets go of every view first (as at editor close), then the
  // controls go: each view is deleted once, and every bitmap is forgotten.
  Bitmap bar(guirig::strip(3, 8, 4)), led(guirig::strip(1, 8, 8)), font(guirig::strip(12, 7, 10)),
      knobStrip(guirig::strip(8, 16, 16));
  {
    // The rig lives in an inner block, with the bitmaps outside it, so that their reference counts
    // can be read once every holder is gone.
    Rig rig;
    auto rows = std::make_unique<CoreVgrp>(2, rig.frame);
    auto strip = std::make_unique<CoreVgrp>(1, rig.frame);
    auto pair = std::make_unique<CoreKkgr>(rig.frame);
    auto display = std::make_unique<CoreNdsp>();
    auto* knob = new CoreMakb(Rect(100, 0, 116, 16), &rig.listener, 50, &knobStrip);
    // The extra reference keeps the knob alive through removeAll(), because the display it is
    // attached to is destroyed only afterwards. The forget() at the end of the block balances it.
    knob->remember();
    rig.frame->addView(knob);
    rows->addrw(0, 1, 0, 0, &rig.listener, &led);
    rows->addrw(1, 2, 0, 0, &rig.listener, &led);
    rows->setvl(1.0);
    strip->strip(3, 3, 0, 20, &rig.listener, &bar, false, false);
    pair->addst(4, Rect(0, 40, 8, 44), &rig.listener, &bar, Point());
    int32_t tag = 5;
    display->build(rig.frame, kGlyphs, &font, 20, 30, Point(), tag, &rig.listener, 2, 1, "%.0f", CoreNfld::kRight,
                   &rig.fx, 0, 0, true, knob, 0);
    // In order: the LEDs sharing one place, the strip, the pair's first button, the knob, two
    // digits and the hidden text entry.
    EXPECT_EQ(rig.frame->getNbViews(), 1 + 1 + 1 + 1 + 2 + 1);
    rig.frame->removeAll();
    rows.reset(), strip.reset(), pair.reset(), display.reset();
    knob->forget();
  }
  for (Bitmap* b : {&bar, &led, &font, &knobStrip}) EXPECT_EQ(b->getNbReference(), 0);
}

// ---------------------------------------------------------- numeric display

TEST(CoreNdsp, DigitsShowTheGlyphFramesOfTheText) {
  Bitmap font(guirig::strip(12, 7, 10));
  Rig rig;
  CoreNdsp d;
  int32_t tag = 100;
  d.build(rig.frame, kGlyphs, &font, 20, 30, Point(), tag, &rig.listener, 4, 1, "%.0f", CoreNfld::kRight, &rig.fx, 3,
          0, false, nullptr, 0);
  EXPECT_EQ(tag, 105) << "a tag per digit and one for the entry";
  // Twelve glyphs span 0..1 in eleven steps, so glyph g has the value g / 11 and the fill glyph,
  // number 11, has 1.0.
  EXPECT_DOUBLE_EQ(d.field().step(), 1.0 / 11);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.digit(i)->getViewSize(), Rect(20 + 8 * i, 30, 27 + 8 * i, 40));
    EXPECT_EQ(d.digit(i)->getTag(), 100 + i);
  }
  EXPECT_EQ(d.digit(4), nullptr);
  EXPECT_EQ(d.digit(-1), nullptr);

  // The text is aligned right and padded with the fill: -38 becomes "_-38", which is glyphs 11,
  // 10, 3 and 8.
  const struct {
    double value;
    int frames[4];
  } cases[] = {
      {5, {11, 11, 11, 5}},
      {-38, {11, 10, 3, 8}},
      {2026, {2, 0, 2, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    d.updte(c.value);
    rig.draw();
    // The sample point is near the middle of digit i, which starts at 20 + 8 * i and is 7 wide and
    // 10 high. Its colour identifies the frame of the strip drawn there.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.frame->pixel(23 + 8 * i, 35), guirig::colour(c.frames[i])) << i;
  }
}

TEST(CoreNdsp, SmallGlyphSetsShowGlyphZero) {
  Bitmap font(guirig::strip(1, 7, 10));
  // For zero or one glyph, the count less one is -1 or 0 and gives no usable step. The digits must
  // then stay at 0.0, also when "555" is shown with a set that lacks the character.
  const char* sets[] = {"", "5"};
  for (const char* set : sets) {
    SCOPED_TRACE(set);
    Rig rig;
    CoreNdsp d;
    int32_t tag = 0;
    d.build(rig.frame, set, &font, 0, 0, Point(), tag, &rig.listener, 3, 0, "%.0f", CoreNfld::kRight, &rig.fx, 0, 0,
            false, nullptr, 0);
    d.updte(555);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(d.digit(i)->getViewSize().getHeight(), 10) << "the strip height over at least one glyph";
      EXPECT_EQ(d.digit(i)->getValue(), 0.0);
    }
  }
}

TEST(CoreNdsp, TextEntrySizeFollowsTheWidthOfZero) {
  // The measuring function is shared by all entries, so it has to be put back with nullptr below
  // or later tests would size theirs by it.
  CoreTcte::setwf(&ctlrig::zeroWidth);
  const struct {
    double digitw, digith;
    int32_t chars;
    Rect size;
  } cases[] = {
      {7, 10, 4, Rect(5, 6, 45, 22)},   // "0" wider than a digit; at least 16 high
      {12, 20, 4, Rect(5, 6, 53, 26)},  // digits wider than "0"
      {7, 10, 0, Rect(5, 6, 5, 22)},
      {7, 10, -2, Rect(5, 6, 5, 22)},
  };
  for (const auto& c : cases) {
    // The width is chars times the larger of the digit width and "0" rounded up: 4 * max(7, 10) =
    // 40, so 5 to 45, and 4 * max(12, 10) = 48, so 5 to 53. A count of 0 or less gives no width.
    // The fractions of the origin are dropped.
    auto* e = new CoreTcte(Rect(5.5, 6.25, 5.5 + c.digitw, 6.25 + c.digith), nullptr, 1, c.chars, nullptr, 0);
    EXPECT_EQ(e->getViewSize(), c.size) << c.digitw << " " << c.chars;
    // The entry was never added to a frame, so the test itself gives up the reference it was
    // created with.
    e->forget();
  }
  CoreTcte::setwf(nullptr);
  // Cairo's own measure: a "0" is a few pixels wide in the default font.
  auto* e = new CoreTcte(Rect(0, 0, 1, 1), nullptr, 1, 1, nullptr, 0);
  EXPECT_GT(e->getViewSize().getWidth(), 2);
  EXPECT_EQ(e->getViewSize().getWidth(), std::ceil(e->textWidth("0")));
  e->forget();
}

TEST(CoreNdsp, TypedValuesAreSentAsTextEvents) {
  Bitmap font(guirig::strip(12, 7, 10));
  // A number of 400 digits, far above the largest double of about 1.8e308. Nothing must be sent
  // for it, rather than an infinity.
  const std::string huge = "1" + std::string(399, '9');
  // The 6 in each event is the index handed to build(), not a tag. A ratio sets the flag, and its
  // value is not the quotient: "1/4" arrives as 1, not 0.25. Return sends the value even if the
  // text was left as it was.
  const struct {
    const char* label;
    bool withFx;
    bool type;
    std::string text;
    std::string sent;
  } cases[] = {
      {"a ratio", true, true, "1/4", "T7(6,1,1) "},
      {"a plain number", true, true, "-6.5", "T7(6,0,-6.5) "},
      {"a number too long for a double", true, true, huge, ""},
      {"unchanged", true, false, "", "T7(6,0,2.5) "},
      {"no effect", false, true, "3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig(c.withFx);
    CoreNdsp d;
    int32_t tag = 0;
    d.build(rig.frame, kGlyphs, &font, 20, 30, Point(), tag, &rig.listener, 4, 1, "%.1f", CoreNfld::kRight,
            c.withFx ? &rig.fx : nullptr, 6, 0, false, nullptr, 0);
    d.updte(2.5);
    CoreTcte* e = d.entry();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->isVisible());
    // The point lies in the second digit, which covers x 28 to 35.
    rig.click(30, 35);
    ASSERT_TRUE(e->isVisible()) << "a click on a digit opens the entry";
    EXPECT_EQ(rig.frame->getFocusView(), e);
    EXPECT_EQ(e->getText(), "2.5");
    if (c.type) rig.typeText(c.text);
    rig.key(0, VKEY_RETURN);
    EXPECT_EQ(ctlrig::textEvents(rig.fx), c.sent);
    // Return closes the entry and drops the focus in every case, including those where no event
    // goes out.
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(rig.frame->getFocusView(), nullptr);
  }
}

TEST(CoreNdsp, KindsDecideWhatOpensTheEntry) {
  Bitmap font(guirig::strip(12, 7, 10));
  Bitmap knobStrip(guirig::strip(8, 16, 16));
  // In these rows kind 1 stops the digits from opening the entry, 2 stops the knob and 3 stops
  // both. Without `attach` the knob has no entry to open, whatever the kind.
  const struct {
    int32_t kind;
    bool attach;
    bool digitOpens;
    bool knobOpens;
  } cases[] = {
      {0, true, true, true}, {1, true, false, true}, {2, true, true, false},
      {3, true, false, false}, {0, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Rig rig;
    auto* knob = new CoreMakb(Rect(100, 0, 116, 16), &rig.listener, 50, &knobStrip);
    rig.frame->addView(knob);
    CoreNdsp d;
    int32_t tag = 0;
    d.build(rig.frame, kGlyphs, &font, 20, 30, Point(), tag, &rig.listener, 4, 1, "%.0f", CoreNfld::kRight, &rig.fx,
            0, c.kind, c.attach, knob, 0);
    rig.click(30, 35);
    EXPECT_EQ(d.entry()->isVisible(), c.digitOpens);
    // Dropping the focus hides an entry the digit click has opened. Without this, kind 2 would
    // still show it when the knob is tested.
    rig.frame->setFocusView(nullptr);
    rig.fx.sent.clear();
    rig.click(108, 8, kLButton | kDoubleClick);
    EXPECT_EQ(d.entry()->isVisible(), c.knobOpens);
    EXPECT_EQ(rig.frame->getFocusView() == d.entry(), c.knobOpens);
    rig.frame->setFocusView(nullptr);
  }
}

TEST(CoreNdsp, SteadyValueTouchesNoDigitAndClearEmptiesTheFrame) {
  Bitmap font(guirig::strip(12, 7, 10));
  Bitmap knobStrip(guirig::strip(8, 16, 16));
  Rig rig;
  auto* knob = new CoreMakb(Rect(100, 0, 116, 16), &rig.listener, 50, &knobStrip);
  rig.frame->addView(knob);
  CoreNdsp d;
  int32_t tag = 10;
  d.build(rig.frame, kGlyphs, &font, 20, 30, Point(), tag, &rig.listener, 2, 1, "%.0f", CoreNfld::kRight, &rig.fx, 0,
          0, true, knob, 0);
  d.updte(3);
  // Drawing clears the dirty flags and the next line empties the log, so whatever the second
  // updte(3) did would stand out.
  rig.draw();
  rig.listener.log.clear();
  d.updte(3);
  EXPECT_EQ(rig.listener.log, "");
  EXPECT_FALSE(d.digit(0)->isDirty());
  EXPECT_FALSE(d.digit(1)->isDirty());
  d.updte(4);
  // Once the text changes, every digit gets a begin and end pair, also the first one, whose glyph
  // stays the fill as "_3" becomes "_4".
  EXPECT_EQ(rig.listener.log, "B10 E10 B11 E11 ");
  EXPECT_TRUE(d.digit(1)->isDirty());

  // Cleared, the display leaves only the knob; the knob's double click is
  // then an ordinary press.
  d.clear();
  EXPECT_EQ(rig.views(), std::vector<View*>{knob});
  EXPECT_EQ(d.count(), 0);
  rig.click(108, 8, kLButton | kDoubleClick);
  EXPECT_EQ(rig.frame->getFocusView(), nullptr);
  EXPECT_EQ(rig.views(), std::vector<View*>{knob});
  // Updating a cleared display must be harmless; there is no expectation because getting past the
  // call is the check.
  d.updte(5);
}

// ------------------------------------------------------- knob and buttons

TEST(CoreMakb, OnlyADoubleClickOpensTheEntry) {
  Bitmap knobStrip(guirig::strip(8, 16, 16));
  Rig rig;
  auto* knob = new CoreMakb(Rect(0, 0, 16, 16), &rig.listener, 7, &knobStrip);
  rig.frame->addView(knob);
  // The strip is 8 * 16 = 128 high and the knob 16, which gives eight frames.
  EXPECT_EQ(knob->frcnt(), 8);
  CoreHndl<CoreTcte> entry(new CoreTcte(Rect(40, 0, 47, 10), &rig.listener, 8, 3, &rig.fx, 0));
  entry->setVisible(false);
  // The handle and the frame each need a reference of their own: this one is for the frame, which
  // gives it up when its views are removed.
  entry->remember();
  rig.frame->addView(entry.get());

  struct Step {
    const char* label;
    std::function<void()> act;
    bool opens;
  };
  // The steps share the knob and the entry and must run in this order. The second attaches the
  // entry, so the click and the drag show that it stays shut even when there is one; the opening
  // step comes last as nothing closes it again.
  const Step steps[] = {
      {"double click without an entry", [&] { rig.click(8, 8, kLButton | kDoubleClick); }, false},
      {"click", [&] { knob->sette(entry), rig.click(8, 8); }, false},
      {"drag",
       [&] {
         rig.press(8, 8, kLButton);
         rig.move(8, -40, kLButton);
         Point p(8, -40);
         rig.frame->onMouseUp(p, 0);
       },
       false},
      {"double click", [&] { rig.click(8, 8, kLButton | kDoubleClick); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    rig.listener.log.clear();
    s.act();
    EXPECT_EQ(entry->isVisible(), s.opens);
    EXPECT_EQ(rig.frame->getFocusView() == entry.get(), s.opens);
    if (!s.opens) {
      EXPECT_NE(rig.listener.log.find("B7 "), std::string::npos) << "stock knob handling";
    }
  }
  // The drag went up from y 8 to y -40. Those 48 pixels at 1/200 each make 0.24, and the plain
  // clicks added nothing.
  EXPECT_DOUBLE_EQ(knob->getValue(), 0.24) << "the drag moved the knob";
}

TEST(CoreMakb, KeysSelectTheirBitmaps) {
  Bitmap base(guirig::strip(8, 16, 16)), three(guirig::strip(8, 16, 16)), seven(guirig::strip(8, 16, 16)),
      stray(guirig::strip(8, 16, 16));
  CoreMakb knob(Rect(0, 0, 16, 16), nullptr, 1, &base);
  knob.addbm(&three, 3);
  knob.addbm(&seven, 7);
  knob.addbm(&stray, 20);
  knob.addbm(&stray, -1);
  // The order matters: it goes from one special bitmap straight to another, back to the base and
  // to 3 again. A key with no bitmap of its own shows the base, yet key() still returns the number
  // asked for.
  const struct {
    int32_t key;
    Bitmap* shown;
  } cases[] = {{3, &three}, {7, &seven}, {0, &base}, {3, &three}, {5, &base}, {7, &seven},
               {25, &base}, {20, &base},  {-1, &base}, {3, &three}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    knob.setky(c.key);
    EXPECT_EQ(knob.getBackground(), c.shown);
    EXPECT_EQ(knob.key(), c.key);
  }
  EXPECT_EQ(stray.getNbReference(), 0) << "ignored keys keep nothing";
  // A knob without a height has one frame.
  CoreMakb flat(Rect(0, 0, 16, 0), nullptr, 2, &base);
  // Dividing the bitmap's height by a height of 0 has no result, so the count falls back to 1.
  EXPECT_EQ(flat.frcnt(), 1);
}

TEST(CoreKkgr, PairsShowTheirStates) {
  Bitmap off(guirig::strip(2, 10, 5)), on(guirig::strip(2, 10, 5)), third(guirig::strip(2, 10, 5));
  const Rect a(10, 10, 20, 15), b(40, 10, 50, 15);
  const struct {
    const char* label;
    int states;
    Rect second;
  } cases[] = {{"same place", 2, a}, {"two places", 2, b}, {"one state", 1, a}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    CoreKkgr pair(rig.frame);
    pair.addst(1, a, &rig.listener, &off, Point());
    if (c.states > 1) {
      pair.addst(2, c.second, &rig.listener, &on, Point());
      pair.addst(3, b, &rig.listener, &third, Point());
    }
    EXPECT_EQ(pair.count(), c.states) << "a third state is ignored";
    EXPECT_EQ(third.getNbReference(), 0);
    // Before any setst() the first button is already in the frame, and the second is not.
    EXPECT_EQ(rig.views(), std::vector<View*>{pair.button(0)});
    const bool same = c.second == a;
    // The repeated 1.0 at the end checks that setting the same state again neither adds nor
    // removes a view.
    for (double v : {1.0, 0.0, 1.0, 1.0}) {
      SCOPED_TRACE(v);
      pair.setst(v);
      const bool second = v == 1.0 && c.states == 2;
      // Two states at one place share a single view whose background changes. At two places the
      // views themselves take turns in the frame. A one-state pair falls in the first branch and
      // keeps `off` even at 1.0.
      if (same) {
        EXPECT_EQ(rig.views(), std::vector<View*>{pair.button(0)});
        EXPECT_EQ(pair.button(0)->getBackground(), second ? &on : &off);
      } else {
        EXPECT_EQ(rig.views(), std::vector<View*>{pair.button(second ? 1 : 0)});
        EXPECT_EQ(pair.current(), second ? 1 : 0);
      }
    }
    // show_ puts the shown button above a later view.
    auto* later = new View(Rect(0, 0, 200, 100));
    rig.frame->addView(later);
    pair.show_();
    // The last value set was 1.0, so with two places the second button is the one on top.
    EXPECT_EQ(rig.views().back(), same ? pair.button(0) : pair.button(c.states - 1));
  }
  EXPECT_EQ(off.getNbReference(), 0);
  EXPECT_EQ(on.getNbReference(), 0);
}

// ------------------------------------------------------------------ XY pad

struct PadRig {
  // Pad view over the whole frame; area (20, 10) - (120, 60); map axis
  // tag 3 of a 4 x 4 grid unless told otherwise.
  explicit PadRig(Rect area = Rect(20, 10, 120, 60), int32_t columns = 4, int32_t rows = 4, int32_t maptag = 3)
      : pad(new CorePdxy(Rect(0, 0, 200, 100), area, &rig.listener, 1, 2, &handle, rig.frame, maptag, columns, rows)) {
    // The frame takes over the pad, so `pad` is a plain pointer that is valid until the Rig
    // removes its views.
    rig.frame->addView(pad);
  }
  // `handle` and `rig` stand before `pad` because its initializer uses both. `handle` also comes
  // before `rig`, so it outlives the pad that draws it.
  Bitmap handle{guirig::strip(1, 10, 6)};
  Rig rig;
  CorePdxy* pad;
};

TEST(CorePdxy, ClicksSetTheAxesAndTheMapCell) {
  PadRig p;
  // Axis values are (x - 20) / 100 and (y - 10) / 50, held to 0..1. A cell index is trunc((value *
  // 4 * 10 + 0.5) * 0.1), at most 3: 0.74 gives trunc(3.01) = 3 and 0.24 gives trunc(1.01) = 1, so
  // the cell is 3 + 1 * 4 = 7 and the map value 7 / 15.
  const struct {
    double x, y;
    std::string log;
  } cases[] = {
      {5, 5, "V3=0 V1=0 V2=0 "},
      {130, 70, "V3=1 V1=1 V2=1 "},
      {94, 22, "V3=0.466667 V1=0.74 V2=0.24 "},  // column 3, row 1: cell 7 of 15
      {120, 22, "V3=0.466667 V1=1 V2=0.24 "},    // column clamped to 3
      {120, 10, "V3=0.2 V1=1 V2=0 "},            // cell 3
      {70, 35, "V3=0.666667 V1=0.5 V2=0.5 "},    // trunc(20.5 * 0.1) = 2 on both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    p.rig.listener.log.clear();
    p.rig.click(c.x, c.y);
    EXPECT_EQ(p.rig.listener.log, c.log) << "map axis first, then X, then Y";
  }
  p.rig.click(94, 22);
  // The log rounds to six digits, so the exact quotient is checked on the axis itself.
  EXPECT_DOUBLE_EQ(p.pad->mapaxis()->getValue(), 7.0 / 15);
  // Disabled: no value changes.
  p.pad->seten(false);
  p.rig.listener.log.clear();
  p.rig.click(30, 30);
  EXPECT_EQ(p.rig.listener.log, "");
}

TEST(CorePdxy, HandleIsCentredOnTheValue) {
  // The centre is the area's origin plus value times size, cut to whole pixels. A width of 101
  // makes this visible: 20 + 0.5 * 101 = 70.5 becomes 70, and 20 + 0.999 * 101 = 120.899 becomes
  // 120. The 10 x 6 handle then reaches 5 and 3 to each side.
  const struct {
    Rect area;
    double x, y;
    Point centre;
  } cases[] = {
      {Rect(20, 10, 121, 60), 0.5, 0.5, Point(70, 35)},
      {Rect(20, 10, 121, 60), 0.0, 1.0, Point(20, 60)},
      {Rect(20, 10, 121, 60), 0.999, 0.999, Point(120, 59)},
  };
  for (const auto& c : cases) {
    PadRig p(c.area);
    p.pad->xaxis()->setValue(c.x);
    p.pad->yaxis()->setValue(c.y);
    RecordingContext rec;
    p.pad->draw(rec);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].what, "bitmap");
    EXPECT_EQ(rec.calls[0].r, Rect(c.centre.x - 5, c.centre.y - 3, c.centre.x + 5, c.centre.y + 3));
    EXPECT_EQ(rec.calls[0].offset, Point(0, 0));
    p.pad->seten(false);
    RecordingContext hidden;
    p.pad->draw(hidden);
    EXPECT_TRUE(hidden.calls.empty()) << "a disabled pad draws nothing";
  }
}

TEST(CorePdxy, DragsFollowTheButtonsHeld) {
  // The pad view covers (0, 0) - (150, 80) of the frame.
  Bitmap handle(guirig::strip(1, 10, 6));
  Rig rig;
  auto* pad = new CorePdxy(Rect(0, 0, 150, 80), Rect(20, 10, 120, 60), &rig.listener, 1, 2, &handle, rig.frame, -1,
                           0, 0);
  rig.frame->addView(pad);
  // The map tag of -1 passed above means no map axis is made, so the logs below hold X and Y only.
  EXPECT_EQ(pad->mapaxis(), nullptr);
  struct Step {
    const char* label;
    std::function<void()> act;
    bool dragging;
    std::string log;
  };
  // Sets what the platform reports as held, apart from the buttons an event carries; the steps
  // make the two disagree on purpose.
  auto held = [&](int32_t b) { rig.platform.buttons = b; };
  // Each step starts from the drag state the last one left. During a drag the platform's buttons
  // decide: left alone continues it, both or none end it, whatever the event says. With no drag
  // on, the event's buttons decide, so a move with left held starts one. Outside the pad view a
  // drag stays on but sends nothing.
  const Step steps[] = {
      {"right press: no value, but a drag", [&] { rig.press(70, 35, kRButton); }, true, ""},
      {"left alone held", [&] { held(kLButton), rig.move(45, 35, 0); }, true, "V1=0.25 V2=0.5 "},
      {"off the pad", [&] { rig.move(170, 90, kLButton); }, true, ""},
      {"back on the pad", [&] { rig.move(70, 10, 0); }, true, "V1=0.5 V2=0 "},
      {"left and right held", [&] { held(kLButton | kRButton), rig.move(80, 20, kLButton); }, false, ""},
      {"then the event's buttons count", [&] { held(0), rig.move(95, 35, kLButton); }, true, "V1=0.75 V2=0.5 "},
      {"release", [&] { Point q(95, 35); rig.frame->onMouseUp(q, 0); }, false, ""},
      {"left press", [&] { rig.press(120, 60, kLButton | kShift); }, true, "V1=1 V2=1 "},
      {"no platform buttons", [&] { rig.move(20, 10, kLButton); }, false, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    rig.listener.log.clear();
    s.act();
    EXPECT_EQ(pad->dragging(), s.dragging);
    EXPECT_EQ(rig.listener.log, s.log);
  }
}

TEST(CorePdxy, DegenerateAreasAndGridsSendFiniteValues) {
  // The map value is the cell number over the last cell number. One cell makes that divisor 0, and
  // a count of 0 or less leaves no cell; both must give 0. In the 1 x 2 map y 0.8 is row 1, so 1 /
  // 1. The huge grid has 4e18 cells, beyond 32 bits but within 64.
  const struct {
    const char* label;
    Rect area;
    int32_t columns, rows;
    Point at;
    double map;
  } cases[] = {
      // x 0 on the zero-width axis, y 0.8: column 0, row 3.
      {"zero-width area at its edge", Rect(20, 10, 20, 60), 4, 4, Point(20, 50), 12.0 / 15},
      // x 0.5, y 0 on the flat axis: column 2, row 0.
      {"flat area", Rect(20, 10, 120, 10.5), 4, 4, Point(70, 50), 2.0 / 15},
      {"1 x 1 map", Rect(20, 10, 120, 60), 1, 1, Point(70, 50), 0},
      {"no columns", Rect(20, 10, 120, 60), 0, 4, Point(70, 50), 0},
      {"negative rows", Rect(20, 10, 120, 60), 4, -4, Point(70, 50), 0},
      {"1 x 2 map", Rect(20, 10, 120, 60), 1, 2, Point(70, 50), 1},
      {"huge grid", Rect(20, 10, 120, 60), 2000000000, 2000000000, Point(70, 50), 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PadRig p(c.area, c.columns, c.rows);
    p.rig.click(c.at.x, c.at.y);
    for (CorePdct* a : {p.pad->xaxis(), p.pad->yaxis(), p.pad->mapaxis()}) EXPECT_TRUE(std::isfinite(a->getValue()));
    EXPECT_NEAR(p.pad->mapaxis()->getValue(), c.map, 1e-9);
    // All three axes report once per click, also one whose extent or grid is degenerate.
    EXPECT_EQ(p.rig.listener.changes, 3);
  }
}

}  // namespace
