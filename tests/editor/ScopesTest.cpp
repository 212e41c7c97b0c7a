// The scope views and what they stand on: the RGBA raster and its runs, the
// colour texts, the refresh hub and timer, the level curve, the start-up
// countdown, and the EVF, meter, XY and EQ scopes drawn from real feeds into
// recording and cairo layers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/editor/CoreMscv.h"
#include "engine/editor/CoreQscv.h"
#include "engine/editor/CoreSscv.h"
#include "engine/editor/CoreSvrs.h"
#include "engine/editor/CoreSvup.h"
#include "engine/editor/CoreXscv.h"
#include "engine/editor/colorrgb.h"
#include "engine/editor/mktimer.h"
#include "engine/editor/gui/RecordingContext.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/modulation/feedtab.h"
#include "tests/editor/GuiRig.h"

namespace {

using namespace tvgui;
using Rec = RecordingContext::Call;

// Every layer the recording factory made since the last reset.
std::vector<RecordingOffscreen*>& madeLayers() {
  // Holds plain pointers and deletes nothing: a layer belongs to the view that asked for it. Read
  // the entries while that view is alive, as the last test does before it drops its view.
  static std::vector<RecordingOffscreen*> made;
  return made;
}

// Notes the layer before handing it out, so the list runs in the order of creation.
OffscreenContext* recordingLayer(int w, int h) {
  auto* l = new RecordingOffscreen(w, h);
  madeLayers().push_back(l);
  return l;
}

// RecordedLayers: while alive, views get recording layers.
struct RecordedLayers {
  // Clears first, so that the list holds only layers made under this guard. Views ask for layers
  // when they are built and when inputs are added, so the guard must be declared before the view.
  RecordedLayers() {
    madeLayers().clear();
    setOffscreenFactory(&recordingLayer);
  }
  // A null factory puts views back on ordinary layers, which the tests that read pixels off a
  // layer depend on. Being declared before the view, the guard also goes after it.
  ~RecordedLayers() {
    setOffscreenFactory(nullptr);
    madeLayers().clear();
  }
};

// Gives null for a layer made without a RecordedLayers guard. callsOf() uses the result unchecked,
// so it may be called only on recorded layers.
RecordingOffscreen* rec(OffscreenContext* c) { return dynamic_cast<RecordingOffscreen*>(c); }

// Calls of one kind on a layer.
std::vector<RecordingOffscreen::Call> callsOf(OffscreenContext* c, const std::string& what) {
  // Returns copies, so a result taken before a draw can be compared with one taken after it, even
  // though the layer's own list has grown.
  std::vector<RecordingOffscreen::Call> out;
  for (const auto& k : rec(c)->calls)
    if (k.what == what) out.push_back(k);
  return out;
}

// Feeds: a table with value and block feeds filled by the tests.
struct Feeds {
  CoreHndl<feedtab> table{new feedtab()};
  CoreHndl<CorePool> pool{new CorePool()};
  // The first key field is 0 for value feeds and 1 for block feeds, so the same k names two
  // separate feeds. The last test looks feeds up again by these keys.
  CoreHndl<CoreSfed> value(int k, int capacity = 256) { return fdregv(*table, pool, feedkey(0, k, 0, 0), capacity); }
  CoreHndl<CoreSfed2> blocks(int k) { return fdregx(*table, pool, feedkey(1, k, 0, 0)); }
  // The cast must succeed, since its result is used at once; pass only handles that came from
  // blocks() or were found under a block key.
  static CoreXybf& buf(CoreHndl<CoreSfed2>& f) { return *dynamic_cast<CoreXybf*>(f->producer.get()); }
  // A block scope reads slots 0 and 1 as a pair: first and second coordinate for XY, frequency and
  // level for EQ. The two need equal counts before a new curve is drawn.
  static void write(CoreHndl<CoreSfed2>& f, int slot, const std::vector<double>& v) {
    buf(f).write(slot, v.data(), static_cast<int32_t>(v.size()));
  }
};

// Owned: a view without a parent, both of its references dropped at the end.
template <class V>
struct Owned {
  V* v;
  explicit Owned(V* view) : v(view) {}
  // Runs before the guard and the feeds go, as long as those are declared above the view. An Owned
  // must not be copied, since the copy would drop the same two references again.
  ~Owned() {
    v->forget();
    v->forget();
  }
  V* operator->() const { return v; }
  V& operator*() const { return *v; }
};

// Mostly used with CoreScfm::kStartup to use up the countdown, after which the next draw is the
// first one that takes values.
void drawTimes(View& v, DrawContext& c, int n) {
  for (int i = 0; i < n; ++i) v.draw(c);
}

// Channels are scaled by alpha with integer division, rounding down: a channel of 127 at alpha 127
// gives 16129 / 255 = 63. At alpha 255 the channel is unchanged, so {0, 0, 80, 255} becomes
// 0xFF000050.
uint32_t premulArgb(Color c) {
  // Premultiplied, as cairo keeps it; exact for opaque colours.
  const auto pm = [&](uint8_t x) { return static_cast<uint32_t>(x * c.alpha / 255); };
  return static_cast<uint32_t>(c.alpha) << 24 | pm(c.red) << 16 | pm(c.green) << 8 | pm(c.blue);
}

// redraw decides how many old values a strip replays (see keep()), and wb is the width of the line
// layers in columns. The default fill is opaque, so background pixels can be compared exactly, and
// both gradient colours are fully transparent.
CoreSscv* evfView(const Rect& r, const char* slope, int redraw, int wb, const char* fill = "0;0;80;255",
                  const char* g1 = "0;0;0;0", const char* g2 = "0;0;0;0") {
  return new CoreSscv(CoreStrg("EVFSCOPE1"), r, nullptr, CoreStrg(slope), CoreStrg(fill), CoreStrg(g1), CoreStrg(g2), 0, 0,
                      false, nullptr, nullptr, redraw, wb);
}

// smooth sets the weight of a new value (1 / smooth above 1), and gran how many values share one
// plotted point.
void evfLine(CoreSscv& v, CoreHndl<CoreSfed> feed, int smooth, int gran, bool reversed = false) {
  v.addtr(0, feed, smooth, CoreStrg("255;255;0;255"), CoreStrg("200;0;0;255"), 1, reversed, false, gran, nullptr,
          CoreStrg("0"), 0);
}

CoreMscv* meterView(const Rect& r, const char* slope, const char* fill = "0;0;80;255") {
  return new CoreMscv(CoreStrg("METERSCOPE1"), r, nullptr, CoreStrg(slope), CoreStrg(fill), 0, 0, false, nullptr, nullptr);
}

// With slopetype 0 the curve stands where its values put it; type 1 shifts it by an offset worked
// out from slopemax and the last point.
CoreXscv* xyView(const Rect& r, const char* slope, int slopetype = 0, double slopemax = 0.0) {
  return new CoreXscv(CoreStrg("XYSCOPE1"), r, nullptr, CoreStrg(slope), CoreStrg("0;0;80;255"), CoreStrg("0;0;0;0"),
                      CoreStrg("0;0;0;0"), 0, 0, false, nullptr, nullptr, slopetype, slopemax);
}

// Setting evf alone gives no highlighted part on the screen: that also needs a valid level feed,
// which the default empty handle is not.
void xyInput(CoreXscv& v, CoreHndl<CoreSfed2> blocks, int smooth, bool evf = false,
             CoreHndl<CoreSfed> level = CoreHndl<CoreSfed>()) {
  v.addtr(0, blocks, level, CoreStrg("255;255;0;255"), CoreStrg("200;0;0;255"), 1, false, smooth, evf,
          CoreStrg("0;255;0;255"), CoreStrg("0;100;0;255"), 2, nullptr, CoreStrg("0"), CoreStrg("0"));
}

// frames turns on the centre line and the frequency grid, which go into layer 1 while the view is
// built. spacing is the column gap that a further point must exceed to be kept.
CoreQscv* eqView(const Rect& r, const char* slope, const char* freq, bool frames, int spacing) {
  return new CoreQscv(CoreStrg("XYSCOPE1"), r, nullptr, CoreStrg(slope), CoreStrg(freq), CoreStrg("0;0;80;255"),
                      CoreStrg("0"), CoreStrg("0"), 0, 0, frames, nullptr, nullptr, CoreStrg("90;90;90;255"), spacing);
}

void eqInput(CoreQscv& v, CoreHndl<CoreSfed2> blocks) {
  v.addtr(0, blocks, CoreStrg("255;255;0;255"), CoreStrg("200;0;0;255"), 1, CoreStrg("0"));
}

// ---------------------------------------------------------------- rasters

TEST(Scopes, RasterEdgesGradientsAndRuns) {
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
  CoreSvrs r(3, 2);
  r.fill(red);
  // One step outside on each of the four sides. Such a write is dropped and such a read gives
  // transparent black.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
    r.setpx(x, y, blue);
    EXPECT_EQ(r.getpx(x, y), none) << x << "," << y;
  }
  // Shows that the dropped writes did not land elsewhere: in a buffer stored row by row, (3, 0)
  // would be the same cell as (0, 1).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.getpx(x, y), red);
  EXPECT_EQ(CoreSvrb().getpx(0, 0), none);

  // Heights 1, 2 and 5 cover the gradient's cases. It runs from the top row to the bottom row, and
  // a single row, which has no span to divide by, takes the first colour.
  CoreSvrs one(2, 1), two(2, 2), five(1, 5);
  one.grdnt(red, blue);
  two.grdnt(red, blue);
  five.grdnt(none, Color{255, 100, 0, 255});
  EXPECT_EQ(one.getpx(1, 0), red);
  EXPECT_EQ(two.getpx(0, 0), red);
  EXPECT_EQ(two.getpx(1, 1), blue);
  // Row 2 of rows 0 to 4 is half way: alpha 127.5 and red 127.5 are cut to 127, and green is 50.
  EXPECT_EQ(five.getpx(0, 2), (Color{127, 50, 0, 127}));

  // A uniform raster: one line per row from trunc(left) over trunc(width).
  CoreSvrs u(4, 3);
  u.fill(blue);
  RecordingContext rc;
  // An unusual width, so the checks after the drawing can tell that drwrn() draws with width 1 and
  // then puts the caller's width and draw mode back.
  rc.setLineWidth(3.0);
  // Left 10.7 is cut to 10, top 20.2 to 20 and the width 4.2 to 4, so row y becomes a line from
  // (10, 20 + y) to (14, 20 + y).
  u.drwrn(rc, Rect(10.7, 20.2, 14.9, 23.6), Point(0, 0));
  ASSERT_EQ(rc.calls.size(), 3u);
  for (int y = 0; y < 3; ++y) {
    const Rec& c = rc.calls[static_cast<std::size_t>(y)];
    EXPECT_EQ(c.what, "line");
    EXPECT_EQ(c.r, Rect(10, 20 + y, 14, 20 + y));
    EXPECT_EQ(c.frame, blue);
    EXPECT_EQ(c.width, 1.0);
    EXPECT_EQ(c.mode, kAliasing);
  }
  EXPECT_EQ(rc.getLineWidth(), 3.0);
  EXPECT_EQ(rc.getDrawMode(), kAntiAliasing);

  // Two runs in a row: two lines in their colours.
  CoreSvrs t(4, 1);
  // Pixels 0 and 1 form the first run and 2 and 3 the second. A run's line ends at the column
  // where the next run starts, so the expected lines are 0 to 2 and 2 to 4.
  t.setpx(0, 0, red), t.setpx(1, 0, red), t.setpx(2, 0, blue), t.setpx(3, 0, blue);
  RecordingContext rt;
  t.drwrn(rt, Rect(0, 0, 4, 1), Point(0, 0));
  ASSERT_EQ(rt.calls.size(), 2u);
  EXPECT_EQ(rt.calls[0].r, Rect(0, 0, 2, 0));
  EXPECT_EQ(rt.calls[0].frame, red);
  EXPECT_EQ(rt.calls[1].r, Rect(2, 0, 4, 0));
  EXPECT_EQ(rt.calls[1].frame, blue);

  // On cairo the runs cover exactly the destination's pixels.
  OffscreenContext layer(6, 5);
  // The 4 x 3 raster fills columns 1 to 4 and rows 1 to 3. The right and bottom edges are
  // exclusive, and pixels outside stay 0, so a line one pixel too long would show.
  u.drwrn(layer, Rect(1, 1, 5, 4), Point(0, 0));
  layer.endDraw();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(layer.pixel(x, y), inside ? premulArgb(blue) : 0u) << x << "," << y;
    }
}

// Only three or four fields make a colour as written; one or two give opaque black, and five use
// the first three with alpha 255. A number is cut to an integer and keeps its low eight bits: 300
// gives 44, -1 gives 255, 511.9 gives 255. Not a number and 1e300 give 0.
TEST(Scopes, ColourTexts) {
  const struct {
    const char* text;
    Color want;
  } cases[] = {
      {"0", {0, 0, 0, 255}},           {"255;128;0", {255, 128, 0, 255}}, {"255;128;0;64", {255, 128, 0, 64}},
      {"1;2", {0, 0, 0, 255}},         {"1;2;3;4;5", {1, 2, 3, 255}},     {"300;-1;0", {44, 255, 0, 255}},
      {"nan;1;2", {0, 1, 2, 255}},     {"1e300;0;0", {0, 0, 0, 255}},     {"-256.7;511.9;2.5", {0, 255, 2, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(colorrgb(CoreStrg(c.text)), c.want) << c.text;
}

// ---------------------------------------------------------------- refresh

TEST(Scopes, HubAnswersOnlyTheTimerMessage) {
  CoreSvup* hub = new CoreSvup();
  View a(Rect(0, 0, 10, 10)), b(Rect(10, 0, 20, 10));
  hub->regst(&a);
  hub->regst(&b);
  // The same text at another address is another message.
  const std::string copy = kMsgTimer;
  EXPECT_EQ(hub->notify(nullptr, copy.c_str()), kMessageUnknown);
  EXPECT_EQ(hub->notify(nullptr, "other"), kMessageUnknown);
  EXPECT_FALSE(a.isDirty());
  EXPECT_FALSE(b.isDirty());
  // The original pointer is accepted, and one message marks both registered views dirty.
  EXPECT_EQ(hub->notify(nullptr, kMsgTimer), kMessageNotified);
  EXPECT_TRUE(a.isDirty());
  EXPECT_TRUE(b.isDirty());
  // The hub is dropped while the two views, which live on the stack, still exist.
  hub->forget();
}

// Time comes only from rig.clock, so the test sets each moment exactly and never waits. Firings
// are counted by the areas the platform was asked to show.
TEST(Scopes, TimerFiresAtMostOncePerIdleAndNeverEarly) {
  GuiRig rig(40, 40);
  CoreSvup* hub = new CoreSvup();
  auto* a = new View(Rect(0, 0, 10, 10));
  auto* b = new View(Rect(20, 0, 30, 10));
  rig.frame.addView(a);
  rig.frame.addView(b);
  hub->regst(a);
  hub->regst(b);
  // Uses up the dirt left by adding the views, so that areas shown later come from the timer
  // alone.
  rig.frame.idle();
  // Each firing makes the two views dirty once: the idle shows one area.
  const auto fired = [&] { return static_cast<int>(rig.platform.shown.size()); };
  const int before = fired();
  {
    TimerHolder t = mktimer(hub, 20, &rig.frame);
    // Period 20. The second idle at 20 shows that one due time fires once. Arriving at 100 gives a
    // single firing although several periods have passed, and the next is due 20 ms later: nothing
    // at 119, one at 120.
    const struct {
      int64_t clock;
      int fires;
    } steps[] = {{0, 0}, {19, 0}, {20, 1}, {20, 1}, {100, 2}, {100, 2}, {119, 2}, {120, 3}};
    for (const auto& s : steps) {
      rig.clock = s.clock;
      rig.frame.idle();
      EXPECT_EQ(fired() - before, s.fires) << "at " << s.clock;
    }
  }
  // Period 0: the 1 ms floor, one firing per idle, no spin.
  const int mid = fired();
  {
    TimerHolder t = mktimer(hub, 0, &rig.frame);
    EXPECT_EQ(t->getPeriod(), 1);
    // The clock jumps from 120 to 500, hundreds of 1 ms periods, yet the first idle fires once and
    // the second, at the same time, not at all.
    rig.clock = 500;
    rig.frame.idle();
    rig.frame.idle();
    EXPECT_EQ(fired() - mid, 1);
    rig.clock = 501;
    rig.frame.idle();
    EXPECT_EQ(fired() - mid, 2);
  }
  // Released: no more firings.
  rig.clock = 10000;
  // The holder's scope has ended, so even a long jump of the clock brings no firing.
  rig.frame.idle();
  EXPECT_EQ(fired() - mid, 2);
  hub->forget();
}

// ---------------------------------------------------------------- family

TEST(Scopes, LevelCurve) {
  // The slope's points are spaced evenly over positions 0 to 1 and joined by straight lines: with
  // four points, -50 dB lies half way through the first third, at 1/6. Levels beyond the ends are
  // held at 0 or 1. A single point, falling points or a value that is not a number give 0
  // everywhere.
  const struct {
    const char* slope;
    std::vector<std::pair<double, double>> at;  // dB, position
  } cases[] = {
      {"-60;-40;-20;0", {{-70, 0}, {-60, 0}, {-40, 1.0 / 3}, {-20, 2.0 / 3}, {0, 1}, {6, 1}, {-50, 1.0 / 6}}},
      {"0", {{-70, 0}, {0, 0}, {6, 0}}},
      {"-12", {{-70, 0}, {-12, 0}, {6, 0}}},
      {"0;-20;-40", {{-30, 0}, {-10, 0}, {6, 0}}},
      {"-60;nan;0", {{-30, 0}, {-70, 0}, {6, 0}}},
  };
  for (const auto& c : cases) {
    Owned<CoreMscv> v(meterView(Rect(0, 0, 20, 20), c.slope));
    for (auto [db, want] : c.at) EXPECT_NEAR(v->level(db), want, 1e-12) << c.slope << " at " << db;
  }
}

// Runs the four scope kinds through their countdown with data already waiting. The data must still
// be waiting afterwards, so that what arrives during start-up is left for the first live draw.
TEST(Scopes, StartupDrawsTakeNothingAndShowOnlyStillImages) {
  Feeds f;
  const Rect r(0, 0, 40, 30);
  const uint32_t bg = premulArgb({0, 0, 80, 255});
  // Compares the top left w x h pixels with the fill colour; a smaller size than the view's leaves
  // out a border that is not drawn.
  const auto onlyBackground = [&](OffscreenContext& s, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (s.pixel(x, y) != bg) return false;
    return true;
  };
  {
    auto feed = f.value(1);
    Owned<CoreSscv> v(evfView(r, "-100;0", 8, 40));
    evfLine(*v, feed, 1, 1);
    for (int i = 0; i < 5; ++i) feed->ring->push_(0.5);
    OffscreenContext screen(40, 30);
    drawTimes(*v, screen, CoreScfm::kStartup);
    EXPECT_EQ(feed->pendg(), 5);
    // The countdown has ended exactly here, and the current buffer is still the first one, as no
    // step was taken.
    EXPECT_EQ(v->cntdn(), 0);
    EXPECT_EQ(v->current(), 0);
  }
  {
    auto feed = f.value(2);
    Owned<CoreMscv> v(meterView(r, "-100;0"));
    v->addtr(0, feed, CoreStrg("255;0;0;255"), false, false, CoreStrg("0"), 0, 0, 2, 0);
    // 1.0 is 0 dB, the top of this slope, so the bar would fill the view if a start-up draw showed
    // it.
    feed->ring->push_(1.0);
    OffscreenContext screen(40, 30);
    drawTimes(*v, screen, CoreScfm::kStartup);
    EXPECT_EQ(feed->pendg(), 1);
    EXPECT_TRUE(onlyBackground(screen, 40, 30));
    v->draw(screen);  // the first draw after: the full red bar
    EXPECT_EQ(feed->pendg(), 0);
    EXPECT_EQ(screen.pixel(5, 5), premulArgb({255, 0, 0, 255}));
  }
  {
    auto blocks = f.blocks(3);
    Owned<CoreXscv> v(xyView(r, "0;100"));
    xyInput(*v, blocks, 1);
    Feeds::write(blocks, 0, {10, 50, 90});
    Feeds::write(blocks, 1, {0, 0, 0});
    OffscreenContext screen(40, 30);
    drawTimes(*v, screen, CoreScfm::kStartup);
    // A slot stays filled until the view takes its block, so this proves that neither coordinate
    // was read.
    EXPECT_TRUE(Feeds::buf(blocks).filled(0));
    EXPECT_TRUE(Feeds::buf(blocks).filled(1));
    // The XY screen copy starts at (1, 1) and leaves the last row and column.
    EXPECT_TRUE(onlyBackground(screen, 38, 28));
  }
  {
    auto blocks = f.blocks(4);
    Owned<CoreQscv> v(eqView(r, "-24;0;24", "0", false, 0));
    eqInput(*v, blocks);
    Feeds::write(blocks, 0, {100, 1000});
    Feeds::write(blocks, 1, {1, 1});
    OffscreenContext screen(40, 30);
    drawTimes(*v, screen, CoreScfm::kStartup);
    EXPECT_TRUE(Feeds::buf(blocks).filled(0));
    EXPECT_TRUE(onlyBackground(screen, 40, 30));
  }
}

// ---------------------------------------------------------------- EVF

// The y of value v on a line of height h, as the rule plots it.
double evfY(CoreScfm& v, double val, int h) { return h - std::trunc(h * v.level(20 * std::log10(val))); }

TEST(Scopes, EvfPacingTable) {
  // The rows share one view and must run in order, because the result depends on the draws before
  // it.
  Owned<CoreSscv> v(evfView(Rect(0, 0, 20, 20), "-100;0", 4, 20));
  // Waiting counts and the steps they give: the running backlog over the
  // number of draws, never more than waits, and 0 when nothing waits.
  const struct {
    int n, step;
  } seq[] = {{0, 0}, {10, 5}, {10, 5}, {0, 0}, {30, 8}, {5, 5}, {0, 0}, {100, 16}, {-1, 0}, {3, 3}};
  // The table fits a sum that grows by the waiting count and shrinks by the step given. Draw 1 has
  // 10 over 2 draws, 5; draw 2 has 5 + 10 = 15 over 3, 5; draw 4 has 10 + 30 = 40 over 5, 8. Draw
  // 5 has 32 + 5 = 37 over 6, cut to 6, but only 5 are waiting, so it gives 5.
  for (std::size_t i = 0; i < std::size(seq); ++i) EXPECT_EQ(v->pace(seq[i].n), seq[i].step) << "draw " << i;
}

TEST(Scopes, EvfPlotsOnlyPushedValuesAndAlternatesOnSteps) {
  RecordedLayers layers;
  Feeds f;
  auto feed = f.value(1, 512);
  const int h = 100;
  // With REDRAW 0 a strip replays no old values, so a path has one starting point and then one
  // point for each value taken.
  Owned<CoreSscv> v(evfView(Rect(0, 0, 50, h), "-100;0", 0, 50));
  evfLine(*v, feed, 1, 1);
  RecordingContext screen;
  drawTimes(*v, screen, CoreScfm::kStartup);
  // Holds the y of the values pushed so far. Exact comparison of doubles works because both sides
  // are cut to whole pixels by the same formula.
  std::set<double> allowed;
  int pushed = 0, plotted = 0, paths = 0, k = 0;
  for (int draw = 0; draw < 40; ++draw) {
    // Scripted arrivals, with draws where nothing comes.
    const int arrive = draw % 3 == 2 ? 0 : 7;
    for (int i = 0; i < arrive; ++i, ++k) {
      // 37 and 100 share no factor, so a hundred values in a row differ; they run from 0.02 to
      // 0.911, inside the slope's range.
      const double val = 0.02 + 0.9 * ((k * 37) % 100) / 100.0;
      feed->ring->push_(val);
      allowed.insert(h - std::trunc(h * v->level(20 * std::log10(val))));
      ++pushed;
    }
    const int waiting = feed->pendg();
    const int cur = v->current();
    v->draw(screen);
    const int taken = waiting - feed->pendg();
    // The two buffers change places only on a draw that took values; otherwise the picture shown
    // must stay as it is.
    EXPECT_EQ(v->current() != cur, taken > 0) << "draw " << draw;
    const auto curves = callsOf(v->line(0).layer[1], "path");
    if (taken > 0) {
      ASSERT_EQ(static_cast<int>(curves.size()), paths + 1);
      const auto& pts = curves.back().points;
      ASSERT_EQ(static_cast<int>(pts.size()), taken + 1);
      // Starts at 1 because point 0 only joins the strip to what lies left of it. The new values
      // end at the last column: with 5 taken they stand at x = 45 to 49.
      for (std::size_t i = 1; i < pts.size(); ++i) {
        EXPECT_TRUE(allowed.count(pts[i].y)) << "draw " << draw << " y " << pts[i].y;
        EXPECT_EQ(pts[i].x, 50 - taken + static_cast<int>(i) - 1);
      }
      plotted += taken;
      ++paths;
    } else {
      EXPECT_EQ(static_cast<int>(curves.size()), paths);
    }
  }
  // Makes sure the checks inside the branch really ran.
  EXPECT_GT(paths, 5);
  // Values plotted and values still waiting add up to those pushed: none is lost and none is taken
  // twice.
  EXPECT_EQ(plotted + feed->pendg(), pushed);
}

TEST(Scopes, EvfGranularityPlotsHeldMaxima) {
  RecordedLayers layers;
  Feeds f;
  auto feed = f.value(1);
  Owned<CoreSscv> v(evfView(Rect(0, 0, 20, 100), "-100;0", 4, 10));
  evfLine(*v, feed, 1, 4);
  EXPECT_EQ(v->keep(), 0);
  const double vals[] = {0.1, 0.9, 0.2, 0.3, 0.5, 0.1, 0.1, 0.1, 0.2, 0.4};
  for (double x : vals) feed->ring->push_(x);
  v->scroll(10);
  const auto curves = callsOf(v->line(0).layer[1], "path");
  ASSERT_EQ(curves.size(), 1u);
  // Points at i = 0, 4, 8 and 9 (x = i with a strip as wide as the step),
  // after the start one column left; the held maximum restarts after 0, 4, 8.
  const std::vector<std::pair<double, double>> want = {{-1, 0.1}, {0, 0.1}, {4, 0.9}, {8, 0.2}, {9, 0.4}};
  const auto& pts = curves[0].points;
  ASSERT_EQ(pts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(pts[i].x, want[i].first) << i;
    EXPECT_EQ(pts[i].y, evfY(*v, want[i].second, 100)) << i;
  }
  // The fill closes along the baseline.
  const auto fills = callsOf(v->line(0).layer[0], "path");
  ASSERT_EQ(fills.size(), 1u);
  // The last point lies under the starting point at x = -1, on the baseline y = 100, which closes
  // the area to be filled.
  EXPECT_EQ(fills[0].points.back(), Point(-1, 100));
}

TEST(Scopes, EvfStripReplaysTheNewestKeptValues) {
  // REDRAW 4 with granularity 1 keeps 3: each strip starts with the three
  // newest values of the history, then the step's new values.
  RecordedLayers layers;
  Feeds f;
  auto feed = f.value(1);
  Owned<CoreSscv> v(evfView(Rect(0, 0, 20, 100), "-100;0", 4, 20));
  evfLine(*v, feed, 1, 1);
  ASSERT_EQ(v->keep(), 3);
  const double a = 0.2, b = 0.4, c = 0.6, d = 0.8;
  for (double x : {a, b}) feed->ring->push_(x);
  v->scroll(2);
  for (double x : {c, d}) feed->ring->push_(x);
  v->scroll(2);
  const auto curves = callsOf(v->line(0).layer[1], "path");
  ASSERT_EQ(curves.size(), 2u);
  std::vector<double> ys;
  for (std::size_t i = 1; i < curves[1].points.size(); ++i) ys.push_back(curves[1].points[i].y);
  // Only a and b had been plotted before the second step, so the oldest of the three kept places
  // is still empty and lies on the baseline, y = 100. After the replayed a and b come the new c
  // and d.
  EXPECT_EQ(ys, (std::vector<double>{100, evfY(*v, a, 100), evfY(*v, b, 100), evfY(*v, c, 100), evfY(*v, d, 100)}));
}

TEST(Scopes, EvfCopiesAreClippedToBothLayers) {
  // A line layer one column wide and a strip of ten: the copy into the
  // buffer keeps only the column the line layer has.
  RecordedLayers layers;
  Feeds f;
  auto feed = f.value(1);
  const int w = 30, h = 20;
  Owned<CoreSscv> v(evfView(Rect(0, 0, w, h), "-100;0", 4, 1));
  evfLine(*v, feed, 1, 1);
  for (int i = 0; i < 10; ++i) feed->ring->push_(0.5);
  v->scroll(10);
  const auto copies = callsOf(v->layer(static_cast<std::size_t>(v->current())), "bitmap");
  ASSERT_EQ(copies.size(), 3u);  // old picture, background strip, the line
  // The old picture moves 10 columns left: 20 columns are copied, read from column 10 on.
  EXPECT_EQ(copies[0].r, Rect(0, 0, w - 10, h));
  EXPECT_EQ(copies[0].offset, Point(10, 0));
  // The strip to redraw is the step plus the replayed values, so the background is laid again from
  // column w - total to the right edge.
  const int total = 10 + v->keep();
  EXPECT_EQ(copies[1].r, Rect(w - total, 0, w, h));
  EXPECT_EQ(copies[2].r, Rect(w - 1, 0, w, h));
  EXPECT_EQ(copies[2].offset, Point(0, 0));
}

TEST(Scopes, EvfSmoothingWeights) {
  const double vals[] = {0.9, 0.1, 0.5};
  for (int smooth : {0, 1, 4}) {
    RecordedLayers layers;
    Feeds f;
    auto feed = f.value(1);
    Owned<CoreSscv> v(evfView(Rect(0, 0, 10, 100), "-100;0", 0, 10));
    evfLine(*v, feed, smooth, 1);
    // SMOOTH 0 and 1 both mean no smoothing; 4 gives a new value a weight of one quarter.
    const double a = smooth == 4 ? 0.25 : 1.0;
    EXPECT_EQ(v->line(0).a, a);
    for (double x : vals) feed->ring->push_(x);
    v->scroll(3);
    const auto pts = callsOf(v->line(0).layer[1], "path").at(0).points;
    ASSERT_EQ(pts.size(), 4u);
    double s = 0;
    for (int i = 0; i < 3; ++i) {
      // Smoothing works on the position after the level curve, not on the raw value, and starts
      // from 0. With SMOOTH 4 the first value, 0.9, has position 0.9908; a quarter is 0.2477, so y
      // = 100 - 24 = 76.
      s = v->level(20 * std::log10(vals[i])) * a + s * (1 - a);
      EXPECT_EQ(pts[static_cast<std::size_t>(i) + 1].y, 100 - std::trunc(100 * s)) << "SMOOTH " << smooth << " i " << i;
    }
  }
}

TEST(Scopes, EvfScrollMovesThePictureByTheStep) {
  // No recording guard here: the test reads pixels back, so the view needs real layers.
  Feeds f;
  auto feed = f.value(1, 64);
  const int w = 40, h = 20, k = 7;
  Owned<CoreSscv> v(evfView(Rect(0, 0, w, h), "-60;0", 3, w));
  evfLine(*v, feed, 1, 1);
  int n = 0;
  const auto push = [&] {
    for (int i = 0; i < k; ++i, ++n) feed->ring->push_(0.05 + 0.9 * ((n * 13) % 17) / 17.0);
  };
  // Seven steps of 7 push 49 values into 40 columns, so the whole width has been scrolled through
  // before the comparison.
  for (int i = 0; i < 7; ++i) push(), v->scroll(k);
  const int cur = v->current();
  OffscreenContext* prev = v->layer(static_cast<std::size_t>(cur));
  std::vector<uint32_t> old;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) old.push_back(prev->pixel(x, y));
  push();
  // The last total columns are drawn afresh in the next step and may differ. Left of them, column
  // x must equal the old column x + k.
  const int total = k + v->keep();
  v->scroll(k);
  ASSERT_NE(v->current(), cur);
  OffscreenContext* now = v->layer(static_cast<std::size_t>(v->current()));
  int checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w - total; ++x, ++checked)
      ASSERT_EQ(now->pixel(x, y), old[static_cast<std::size_t>(y * w + x + k)]) << x << "," << y;
  EXPECT_GT(checked, 0);
  // A step of 0 changes nothing.
  v->scroll(0);
  // The same layer is still the current one, so the buffers did not change places.
  EXPECT_EQ(v->layer(static_cast<std::size_t>(v->current())), now);
}

// ---------------------------------------------------------------- meter

TEST(Scopes, MeterLevelsByMinmax) {
  // MINMAX 0 shows 0.5, the first value pushed, and leaves both waiting; with nothing waiting it
  // shows 0. 1 and 2 take what is waiting and show the smallest or largest, held within 0 to 1,
  // and keep the last level when nothing came. The unknown mode 7 shows 0 and takes nothing.
  const struct {
    int minmax;
    std::vector<double> push;
    double want;
    int left;  // values still waiting after the draw
  } cases[] = {
      {0, {0.5, 0.7}, 0.5, 2}, {0, {}, 0.0, 0},         {1, {0.5, 0.3, 0.8}, 0.3, 0}, {1, {1.5}, 1.0, 0},
      {2, {0.5, 0.3, 0.8}, 0.8, 0}, {2, {-0.5}, 0.0, 0}, {1, {}, 0.42, 0},            {2, {}, 0.42, 0},
      {7, {0.5}, 0.0, 1},
  };
  for (const auto& c : cases) {
    Feeds f;
    auto feed = f.value(1);
    Owned<CoreMscv> v(meterView(Rect(0, 0, 10, 100), "-100;0"));
    v->addtr(0, feed, CoreStrg("255;0;0;255"), false, false, CoreStrg("0"), 0, 0, c.minmax, 0);
    RecordingContext screen;
    drawTimes(*v, screen, CoreScfm::kStartup);
    // Set by hand after start-up, so a level that was kept (0.42) can be told from one that was
    // reset to 0.
    v->channel(0).last = 0.42;
    for (double x : c.push) feed->ring->push_(x);
    v->draw(screen);
    EXPECT_EQ(v->channel(0).last, c.want) << "MINMAX " << c.minmax << " with " << c.push.size();
    EXPECT_EQ(feed->pendg(), c.left) << "MINMAX " << c.minmax;
  }
}

TEST(Scopes, MeterBarStrips) {
  // QUANTIZED 4 cuts the 100 rows into five steps of 20, and the reversed fill shows the rest,
  // rows 0 to 20. Sizes of 2 up and 2 down show a band around the level instead of a bar from the
  // bottom. A size that passes the top is cut at row 0.
  const int h = 100;
  const struct {
    double level;
    int sizeup, sizedown, quantized;
    bool fillrev;
    double top, bottom;  // the strip, -1: computed from the level curve
  } cases[] = {
      {0.0, 0, 0, 4, false, 80, 100},  // o = 0 shows one step of five
      {1.0, 0, 0, 4, false, 20, 100},  // o = 1 shows four
      {1.0, 0, 0, 0, false, 0, 100},   {0.0, 0, 0, 0, false, 100, 100}, {0.3, 0, 0, 0, false, -1, 100},
      {0.3, 2, 2, 0, false, -2, -2},   {1.0, 0, 0, 4, true, 0, 20},     {0.0, 0, 0, -1, false, 100, 100},
      {1.0, 5, 0, 0, false, 0, 100},
  };
  for (const auto& c : cases) {
    RecordedLayers layers;
    Feeds f;
    auto feed = f.value(1);
    Owned<CoreMscv> v(meterView(Rect(0, 0, 10, h), "-60;0"));
    v->addtr(0, feed, CoreStrg("255;0;0;255"), false, c.fillrev, CoreStrg("0"), c.sizeup, c.sizedown, 0, c.quantized);
    RecordingContext screen;
    drawTimes(*v, screen, CoreScfm::kStartup);
    // Forgets the copies made during start-up, so that the counts below belong to one live draw.
    rec(v->layer(2))->calls.clear();
    feed->ring->push_(c.level);
    v->draw(screen);
    const double a = std::trunc(h * v->level(20 * std::log10(c.level)));
    double top = c.top, bottom = c.bottom;
    // -1 stands for a plain bar up to the level. -2 stands for the band: 0.3 is -10.46 dB,
    // position 0.8257, so a = 82 and the strip runs from row 16 to row 20.
    if (top == -1) top = h - a;
    if (top == -2) top = h - (a + 2), bottom = h - (a - 2);
    const auto strips = callsOf(v->layer(2), "bitmap");
    const std::string what = "level " + std::to_string(c.level) + " Q " + std::to_string(c.quantized);
    if (top >= bottom) {
      // Nothing to show: only the background copy.
      EXPECT_EQ(strips.size(), 1u) << what;
      continue;
    }
    ASSERT_EQ(strips.size(), 2u) << what;
    EXPECT_EQ(strips[1].r, Rect(0, top, 10, bottom)) << what;
    // The offset equals the strip's own place: the bar image is as tall as the view and stays
    // still while the strip uncovers part of it.
    EXPECT_EQ(strips[1].offset, Point(0, top)) << what;
  }
}

TEST(Scopes, MeterBarImagesFollowTheGradientRule) {
  const Color red{255, 0, 0, 255};
  for (const char* grad : {"0", "0;0;255;255"}) {
    Feeds f;
    Owned<CoreMscv> v(meterView(Rect(0, 0, 6, 11), "-60;0"));
    v->addtr(0, f.value(1), CoreStrg("255;0;0;255"), false, false, CoreStrg(grad), 0, 0, 0, 0);
    OffscreenContext* bar = v->channel(0).layer;
    const bool flat = std::string(grad) == "0";
    for (int y = 0; y < 11; ++y) {
      // Eleven rows have ten intervals, so the last row reaches the second colour exactly. Row 5
      // is half way: red 255 - 127 = 128 and blue 127, both cut towards zero.
      const double t = y / 10.0;
      const Color want = flat ? red
                               : Color{static_cast<uint8_t>(255 + static_cast<int>(std::trunc(-255 * t))), 0,
                                        static_cast<uint8_t>(std::trunc(255 * t)), 255};
      for (int x = 0; x < 6; ++x) ASSERT_EQ(bar->pixel(x, y), premulArgb(want)) << grad << " row " << y << " col " << x;
    }
  }
}

// ---------------------------------------------------------------- XY

struct XyRig {
  // Comes first so that recording is on before a test builds its view and ends only after the view
  // and the feeds are gone.
  RecordedLayers layers;
  Feeds f;
  RecordingContext screen;
};

TEST(Scopes, XyDecimatesFromTheEndAndCarriesToTheEdge) {
  XyRig x;
  auto blocks = x.f.blocks(1);
  Owned<CoreXscv> v(xyView(Rect(0, 0, 100, 100), "0;100"));
  xyInput(*v, blocks, 3);
  drawTimes(*v, x.screen, CoreScfm::kStartup);
  std::vector<double> a(10), b(10, 0.0);
  for (int j = 0; j < 10; ++j) a[static_cast<std::size_t>(j)] = j * 10;
  Feeds::write(blocks, 0, a);
  Feeds::write(blocks, 1, b);
  drawTimes(*v, x.screen, 2);
  CoreXsin& in = v->input(0);
  EXPECT_EQ(in.points, 3);
  // SMOOTH 3 keeps each third point counted back from the last: indices 9, 6 and 3, shown here in
  // rising order. The second block is all zeros, so the sums are 30, 60 and 90, or 0.3, 0.6 and
  // 0.9 on the slope 0 to 100.
  EXPECT_EQ(in.series[2], (std::vector<double>{0.3, 0.6, 0.9}));
  // A draw without a new block only recomposes.
  v->draw(x.screen);
  const auto lines = callsOf(in.layer[1], "path");
  ASSERT_EQ(lines.size(), 1u);
  // The line starts at the bottom left corner, passes through the kept points and carries the last
  // height on to the right edge.
  EXPECT_EQ(lines[0].points,
            (std::vector<Point>{{0, 100}, {30, 70}, {60, 40}, {90, 10}, {100, 10}}));
  // Without an EVF part only the line layer is drawn.
  EXPECT_TRUE(callsOf(in.layer[0], "path").empty() && callsOf(in.layer[0], "gradient").empty());
  EXPECT_TRUE(callsOf(in.layer[2], "path").empty());

  // A first x of 1 or more: one point.
  Feeds::write(blocks, 0, {100, 50, 20});
  Feeds::write(blocks, 1, {0, 0, 0});
  // Set on the input itself, so that three points are not thinned to one and the early end can
  // only come from the first x.
  v.v->input(0).smooth = 1;
  drawTimes(*v, x.screen, 2);
  EXPECT_EQ(in.drawn, 1);
  // The single point already lies on the right edge, so carrying it there repeats it.
  EXPECT_EQ(callsOf(in.layer[1], "path").back().points, (std::vector<Point>{{0, 100}, {100, 0}, {100, 0}}));

  // Unequal counts keep the old picture; a block in slot 2 changes nothing.
  const std::size_t paths = callsOf(in.layer[1], "path").size();
  Feeds::write(blocks, 0, {10, 20, 30, 40, 50});
  drawTimes(*v, x.screen, 2);
  EXPECT_EQ(callsOf(in.layer[1], "path").size(), paths);
  // The new count is stored although nothing is drawn: slot 0 now has 5 values against 3 in slot
  // 1.
  EXPECT_EQ(in.count[0], 5);
  EXPECT_EQ(in.count[1], 3);
  Feeds::write(blocks, 2, {1, 2, 3, 4, 5});
  const std::vector<double> s0 = in.series[0], s1 = in.series[1];
  v->draw(x.screen);
  // The block in slot 2 is taken, so it does not stay waiting, but neither series nor the curve
  // may change.
  EXPECT_FALSE(Feeds::buf(blocks).filled(2));
  EXPECT_EQ(in.series[0], s0);
  EXPECT_EQ(in.series[1], s1);
  EXPECT_EQ(callsOf(in.layer[1], "path").size(), paths);
}

TEST(Scopes, XyEvfPartLevelOffsetAndReplay) {
  XyRig x;
  auto b1 = x.f.blocks(1), b2 = x.f.blocks(2);
  auto levelFeed = x.f.value(9);
  Owned<CoreXscv> v(xyView(Rect(0, 0, 100, 100), "0;100", 1, 0.5));
  xyInput(*v, b1, 1, true, levelFeed);
  xyInput(*v, b2, 1, true);  // an EVF part without its level feed
  // Blocks a previous editor already took: only the first input replays.
  for (auto* f : {&b1, &b2}) {
    Feeds::write(*f, 0, {10, 20});
    Feeds::write(*f, 1, {0, 5});
    // Marks both blocks as already taken, so that the view has to fetch them again by itself to
    // show them.
    for (int s = 0; s < 2; ++s) Feeds::buf(*f).first(), Feeds::buf(*f).take_();
  }
  drawTimes(*v, x.screen, CoreScfm::kStartup + 2);
  EXPECT_EQ(v->input(0).count[0], 2);
  EXPECT_EQ(v->input(0).count[1], 2);
  EXPECT_EQ(v->input(1).count[0], 0);
  // SLOPETYPE 1: SLOPE at SLOPEMAX (50) less the last a + b (25).
  EXPECT_EQ(v->offset(), 25);
  // The second input's matching blocks set the offset last.
  Feeds::write(b2, 0, {10, 30});
  Feeds::write(b2, 1, {0, 10});
  drawTimes(*v, x.screen, 2);
  // Slope position 50 less the new last sum, 30 + 10. The second input is handled after the first,
  // so its value stands.
  EXPECT_EQ(v->offset(), 10);
  // With the EVF part the fill, line and EVF layers are all drawn.
  for (int L = 0; L < 3; ++L)
    EXPECT_FALSE(callsOf(v->input(1).layer[L], "path").empty() && callsOf(v->input(1).layer[L], "gradient").empty())
        << L;
  // The highlighted part reaches the level's position; none without a feed.
  levelFeed->ring->push_(1.0);  // 0 dB + 10 with SLOPE 0..100: 0.1
  auto before = callsOf(v->layer(0), "bitmap").size();
  v->draw(x.screen);
  const auto comp = callsOf(v->layer(0), "bitmap");
  // Background, then per input fill and line, and the EVF part of the first.
  ASSERT_EQ(comp.size() - before, 6u);
  EXPECT_EQ(comp[before + 3].r, Rect(0, 0, 10, 100));
}

// ---------------------------------------------------------------- EQ

TEST(Scopes, EqFrequencyRangeAndGrid) {
  // A range needs exactly two numbers, the first above 0 and the second larger than the first. The
  // texts that break this, also those with a value that is not a number, fall back to 1 to 22050
  // Hz.
  const struct {
    const char* text;
    double fmin, fmax;
  } ranges[] = {{"0", 1, 22050},        {"100", 1, 22050},  {"0;100", 1, 22050}, {"100;100", 1, 22050},
                {"-5;10", 1, 22050},    {"20;20000", 20, 20000}, {"nan;100", 1, 22050}, {"1;2;3", 1, 22050}};
  for (const auto& r : ranges) {
    Owned<CoreQscv> v(eqView(Rect(0, 0, 50, 20), "-24;0;24", r.text, false, 0));
    EXPECT_EQ(v->fmin(), r.fmin) << r.text;
    EXPECT_EQ(v->fmax(), r.fmax) << r.text;
  }
  RecordedLayers layers;
  const int w = 500, h = 40;
  // The grid is drawn while the view is built, so its lines can be read without a draw.
  Owned<CoreQscv> v(eqView(Rect(0, 0, w, h), "-24;0;24", "0", true, 0));
  const auto lines = callsOf(v->layer(1), "line");
  // Columns follow the logarithm of the frequency; the lower end is 1 Hz, whose logarithm is 0, so
  // it drops out. 1000 Hz gives 6.9078 / 10.0011 * 500 = 345.35, column 345. The grid starts at 10
  // Hz and ends at 20000, as 30000 lies beyond the range.
  std::vector<double> want;
  for (double hz : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000, 3000,
                    4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000})
    want.push_back(std::trunc(std::log(hz) / std::log(22050.0) * w));
  // One more than the frequencies: the horizontal centre line comes first.
  ASSERT_EQ(lines.size(), want.size() + 1);
  EXPECT_EQ(lines[0].r, Rect(0, h / 2, w, h / 2));
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i + 1].r, Rect(want[i], 0, want[i], h)) << i;
}

TEST(Scopes, EqKeptPointsAndLevels) {
  XyRig x;
  auto blocks = x.f.blocks(1);
  const int w = 100, h = 41;
  Owned<CoreQscv> v(eqView(Rect(0, 0, w, h), "-24;0;24", "10;10000", false, 0));
  eqInput(*v, blocks);
  drawTimes(*v, x.screen, CoreScfm::kStartup);
  // Columns: 10 Hz -> 0, 11 -> 1, 11.05 -> 1 (not growing), 100 -> 33; 0 and
  // below are skipped, the first beyond the right edge ends the scan.
  const std::vector<double> hz = {-5, 0, 9.9, 10, 11, 11.05, 100, 20000, 1000};
  Feeds::write(blocks, 0, hz);
  Feeds::write(blocks, 1, std::vector<double>(hz.size(), 1.0));
  drawTimes(*v, x.screen, 2);
  CoreQsin& in = v->input(0);
  EXPECT_EQ(in.kept, (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(in.x, (std::vector<int32_t>{0, 1, 33}));
  // 1.0 is 0 dB, the middle of this slope. Half of 41 rows is 20.5, rounded up to 21, so y = 20;
  // the odd height makes the rounding visible.
  const int y = h - static_cast<int>(std::ceil(h / 2.0));
  EXPECT_EQ(in.curve, (std::vector<int32_t>{y, y, y}));
  // The line runs through the kept points one pixel down.
  const auto line = callsOf(in.layer[1], "path").back().points;
  EXPECT_EQ(line, (std::vector<Point>{{0, v->centre() + 1.0}, {0, y + 1.0}, {1, y + 1.0}, {33, y + 1.0}}));

  // Spacing 2: a point only more than 2 columns after the last one.
  Owned<CoreQscv> s(eqView(Rect(0, 0, w, h), "-24;0;24", "10;10000", false, 2));
  auto b2 = x.f.blocks(2);
  eqInput(*s, b2);
  drawTimes(*s, x.screen, CoreScfm::kStartup);
  // The first kept point is drawn at x = 0 wherever its column is.
  const std::vector<double> hz2 = {20, 21, 22, 23, 24, 30, 100};
  Feeds::write(b2, 0, hz2);
  Feeds::write(b2, 1, std::vector<double>(hz2.size(), 1.0));
  drawTimes(*s, x.screen, 2);
  std::vector<int32_t> cols;
  for (double f : hz2) cols.push_back(static_cast<int32_t>(s->column(f)));
  // Makes sure the first column (10 for 20 Hz) is not 0 anyway, or the rule for the first point
  // would go untested.
  ASSERT_GT(cols[0], 2);
  std::vector<int32_t> want{0};
  int32_t last = cols[0];
  // Gaps are measured from the first point's true column, not from the 0 where it is drawn. The
  // columns are 10, 10, 11, 12, 12, 15 and 33: 12 is not more than 2 past 10, so only 15 and 33
  // follow.
  for (std::size_t j = 1; j < cols.size(); ++j)
    if (cols[j] > last + 2) want.push_back(cols[j]), last = cols[j];
  EXPECT_EQ(s->input(0).x, want);
  EXPECT_LT(want.size(), cols.size());
}

// ---------------------------------------------------------------- hostile skins

bool finiteCall(const RecordingOffscreen::Call& c) {
  // Covers the rectangle, the offset and the points of a path, since one value that is not finite
  // would spoil the whole shape.
  if (!std::isfinite(c.r.left) || !std::isfinite(c.r.top) || !std::isfinite(c.r.right) || !std::isfinite(c.r.bottom) ||
      !std::isfinite(c.offset.x) || !std::isfinite(c.offset.y))
    return false;
  for (const Point& p : c.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

bool finiteScreen(const RecordingContext& c) {
  for (const Rec& k : c.calls)
    if (!std::isfinite(k.r.left) || !std::isfinite(k.r.top) || !std::isfinite(k.r.right) || !std::isfinite(k.r.bottom) ||
        !std::isfinite(k.offset.x) || !std::isfinite(k.offset.y))
      return false;
  return true;
}

// Passes when the screen and the layers received only finite coordinates, whatever the skin's
// settings and the feeds' values are.
TEST(Scopes, HostileSkinValuesDrawSafely) {
  const Rect r(0, 0, 60, 40);
  // Zero has a logarithm of minus infinity and negative values have none; 1e-320 is so small that
  // it lies thousands of dB below the slope.
  const std::vector<double> nasty = {0.5, 0, -1, 1e300, -1e300, NAN, INFINITY, 1e-320, 2, 0.25};
  using Make = std::function<View*(Feeds&)>;
  const auto evf = [&](int redraw, int wb, int gran, int smooth, const char* slope, int mx = 0) -> Make {
    // Captures by value, because the maker runs in the loop below, after the arguments of this
    // call are gone.
    return [=](Feeds& f) -> View* {
      auto* v = new CoreSscv(CoreStrg("E"), r, nullptr, CoreStrg(slope), CoreStrg("1;2;3"), CoreStrg("0"), CoreStrg("0"),
                             mx, mx, true, nullptr, nullptr, redraw, wb);
      for (int k = 0; k < 2; ++k) v->addtr(k, f.value(k, 300), smooth, CoreStrg("9;9;9"), CoreStrg("8;8;8"), 2, k == 1,
                                           k == 1, gran, nullptr, CoreStrg("1;1;1"), 0);
      return v;
    };
  };
  const auto meter = [&](int quantized, int up, int down, const char* slope, int mx = 0) -> Make {
    return [=](Feeds& f) -> View* {
      auto* v = new CoreMscv(CoreStrg("M"), r, nullptr, CoreStrg(slope), CoreStrg("0"), mx, mx, true, nullptr, nullptr);
      // One channel for each MINMAX mode 0 to 2, with one of them using the reversed fill.
      for (int mm = 0; mm < 3; ++mm)
        v->addtr(mm, f.value(mm, 300), CoreStrg("1;1;1"), mm == 1, mm == 2, CoreStrg("0"), up, down, mm, quantized);
      return v;
    };
  };
  const auto xy = [&](int smooth, const char* slope, int mx = 0) -> Make {
    return [=](Feeds& f) -> View* {
      auto* v = new CoreXscv(CoreStrg("X"), r, nullptr, CoreStrg(slope), CoreStrg("0"), CoreStrg("0"), CoreStrg("0"), mx, mx,
                             true, nullptr, nullptr, 1, NAN);
      v->addtr(0, f.blocks(0), f.value(0, 300), CoreStrg("1;1;1"), CoreStrg("2;2;2"), 1, false, smooth, true,
               CoreStrg("3;3;3"), CoreStrg("4;4;4"), 1, nullptr, CoreStrg("5;5;5"), CoreStrg("6;6;6"));
      // The second input asks for the highlighted part but has no level feed, so that case is
      // drawn too.
      v->addtr(1, f.blocks(1), CoreHndl<CoreSfed>(), CoreStrg("1;1;1"), CoreStrg("2;2;2"), 1, true, smooth, true,
               CoreStrg("3;3;3"), CoreStrg("4;4;4"), 1, nullptr, CoreStrg("5;5;5"), CoreStrg("6;6;6"));
      return v;
    };
  };
  const auto eq = [&](const char* freq, int spacing, const char* slope, int mx = 0) -> Make {
    return [=](Feeds& f) -> View* {
      auto* v = new CoreQscv(CoreStrg("Q"), r, nullptr, CoreStrg(slope), CoreStrg(freq), CoreStrg("0"), CoreStrg("0"),
                             CoreStrg("0"), mx, mx, true, nullptr, nullptr, CoreStrg("7;7;7"), spacing);
      v->addtr(0, f.blocks(0), CoreStrg("1;1;1"), CoreStrg("2;2;2"), 1, CoreStrg("3;3;3"));
      return v;
    };
  };
  const struct {
    const char* what;
    Make make;
  } rows[] = {
      {"XY SMOOTH 0", xy(0, "-60;0")},
      {"XY SMOOTH -3", xy(-3, "-60;0")},
      {"EVF GRANULARITY 0", evf(8, 60, 0, 1, "-60;0")},
      {"meter QUANTIZED -1", meter(-1, 0, 0, "-60;0")},
      {"meter QUANTIZED huge", meter(2147483647, 2147483647, -2147483647, "-60;0")},
      {"EVF REDRAW -5", evf(-5, 60, 1, 1, "-60;0")},
      {"EVF WORKBUFFER 0", evf(8, 0, 3, 2, "-60;0")},
      {"EVF WORKBUFFER 1", evf(200, 1, 3, 2, "-60;0")},
      {"EVF margins", evf(8, 60, 1, 1, "-60;0", 31)},
      {"meter margins", meter(0, 1, 1, "-60;0", 25)},
      {"XY margins", xy(1, "-60;0", 40)},
      {"EQ margins", eq("0", 0, "-60;0", 20)},
      {"EQ FREQUENCY 0;100", eq("0;100", 0, "-24;0;24")},
      {"EQ FREQUENCY 100;100", eq("100;100", 1, "-24;0;24")},
      {"EQ FREQUENCY -5;10", eq("-5;10", -7, "-24;0;24")},
      {"SLOPE nan EVF", evf(8, 60, 2, 3, "nan;0")},
      {"SLOPE nan meter", meter(3, 2, 2, "-60;nan;0")},
      {"SLOPE nan XY", xy(2, "nan")},
      {"SLOPE nan EQ", eq("20;20000", 0, "-60;nan")},
  };
  for (const auto& row : rows) {
    RecordedLayers layers;
    Feeds f;
    View* view = row.make(f);
    RecordingContext screen;
    // Pushes 37 values a draw, 2590 in all, at feeds made for 300. A meter channel with MINMAX 0
    // takes none of them, so its feed is pushed far past its capacity.
    for (int d = 0; d < 70; ++d) {
      for (int k = 0; k < 3; ++k) {
        auto feed = fdgetv(*f.table, feedkey(0, k, 0, 0));
        // Views with fewer inputs have no feed under some keys, so the handle is checked first.
        // Adding d starts each draw at another of the ten values, so the order of the extremes
        // changes.
        if (feed.valid())
          for (std::size_t i = 0; i < 37; ++i) feed->ring->push_(nasty[(i + static_cast<std::size_t>(d)) % nasty.size()]);
        auto blocks = fdgetx(*f.table, feedkey(1, k, 0, 0));
        // New blocks come only on even draws, so the odd ones also draw with nothing new.
        if (blocks.valid() && d % 2 == 0) {
          std::vector<double> block(12);
          // Steps of 3 through ten values meet all of them within the twelve entries.
          for (std::size_t i = 0; i < block.size(); ++i) block[i] = nasty[(i * 3 + static_cast<std::size_t>(d)) % nasty.size()];
          Feeds::write(blocks, 0, block);
          Feeds::write(blocks, 1, block);
          if (d % 4 == 0) Feeds::write(blocks, 3, block);
        }
      }
      view->draw(screen);
    }
    EXPECT_TRUE(finiteScreen(screen)) << row.what;
    // The layers are checked before the view is dropped, because the list does not keep them
    // alive.
    for (RecordingOffscreen* l : madeLayers())
      for (const auto& c : l->calls) ASSERT_TRUE(finiteCall(c)) << row.what << " " << c.what;
    view->forget();
    view->forget();
  }
}

}  // namespace
