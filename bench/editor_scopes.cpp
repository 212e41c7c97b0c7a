// The editor's scope views, side by side with cairo:
//   - one refresh period of a fixture scope set on a headless frame (eight
//     EVF scopes of eight lines, a 16-channel meter scope, one XY and one EQ
//     scope on 1024-value blocks, every feed filled before the period): the
//     timer fires into the refresh hub and the frame redraws the views,
//     against cairo painting a surface of the views' total area once;
//   - the EVF strip scroll (a step redraws step + keep columns) against a
//     full redraw of the same view (keep as wide as the view).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/editor/CoreMscv.h"
#include "engine/editor/CoreQscv.h"
#include "engine/editor/CoreSscv.h"
#include "engine/editor/CoreSvup.h"
#include "engine/editor/CoreXscv.h"
#include "engine/editor/mktimer.h"
#include "engine/editor/gui/Frame.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/modulation/feedtab.h"

namespace {

using namespace tvgui;

constexpr int kPeriodMs = 20;
constexpr int kBlock = 1024;

// Members go in reverse order, so the feed handles and the frame are destroyed before the
// platform, the pool and the table. Hub and views are raw pointers, released in the destructor's
// body before that.
struct ScopeSet {
  CoreHndl<feedtab> table{new feedtab()};
  CoreHndl<CorePool> pool{new CorePool()};
  HeadlessPlatform platform;
  Frame frame{Rect(0, 0, 1000, 760)};
  int64_t clock = 0;
  CoreSvup* hub = new CoreSvup();
  std::vector<CoreHndl<CoreSfed>> values;
  std::vector<CoreHndl<CoreSfed2>> blocks;
  std::vector<View*> views;
  // Sum of the view areas: 8 * 240 * 100 for the EVF scopes, then 320 * 100, 200 * 200 and 400 *
  // 200, which makes 344000.
  double area = 0;
  int64_t tick = 0;

  // The key takes the list's size before the push, so the feeds are numbered 0, 1, 2 and so on and
  // no two share a key.
  CoreHndl<CoreSfed> value() {
    values.push_back(fdregv(*table, pool, feedkey(0, static_cast<int32_t>(values.size()), 0, 0), 256));
    return values.back();
  }
  // The leading 1 keeps these keys apart from those of value(), which also count from 0. The order
  // of calls matters: feed() takes entry 0 as the XY scope's and entry 1 as the EQ scope's.
  CoreHndl<CoreSfed2> block() {
    blocks.push_back(fdregx(*table, pool, feedkey(1, static_cast<int32_t>(blocks.size()), 0, 0)));
    return blocks.back();
  }
  void add(View* v) {
    views.push_back(v);
    hub->regst(v);
    area += v->getViewSize().getWidth() * v->getViewSize().getHeight();
  }

  ScopeSet() {
    // Time is read from the member clock, so a period passes when period() steps it and no run
    // waits for real time.
    frame.setClock([this] { return clock; });
    frame.open(nullptr, &platform);
    const CoreStrg slope("-60;-48;-36;-24;-12;0");
    for (int s = 0; s < 8; ++s) {
      // Two rows of four: scope 5 lands at x = 1 * 250 and y = 1 * 110, the integer division
      // picking the row.
      const double x = (s % 4) * 250, y = (s / 4) * 110;
      auto* v = new CoreSscv(CoreStrg("EVFSCOPE"), Rect(x, y, x + 240, y + 100), &frame, slope, CoreStrg("20;20;30;255"),
                             CoreStrg("0;0;0;0"), CoreStrg("0;0;0;40"), 2, 2, true, nullptr, nullptr, 8, 64);
      for (int l = 0; l < 8; ++l)
        v->addtr(l, value(), 2, CoreStrg("200;200;0;255"), CoreStrg("200;0;0;90"), 2, false, false, 1, nullptr,
                 CoreStrg("0;0;200;90"), 2);
      add(v);
    }
    auto* m = new CoreMscv(CoreStrg("METERSCOPE"), Rect(0, 230, 320, 330), &frame, slope, CoreStrg("10;10;10;255"), 2, 2,
                           true, nullptr, nullptr);
    for (int c = 0; c < 16; ++c)
      m->addtr(c, value(), CoreStrg("0;200;0;255"), false, false, CoreStrg("200;0;0;255"), 0, 0, 2, c % 3 == 0 ? 8 : 0);
    add(m);
    auto* xy = new CoreXscv(CoreStrg("XYSCOPE"), Rect(330, 230, 530, 430), &frame, CoreStrg("-60;0"),
                            CoreStrg("10;10;10;255"), CoreStrg("0;0;0;0"), CoreStrg("0;0;0;40"), 2, 2, true, nullptr, nullptr,
                            0, 0.0);
    xy->addtr(0, block(), value(), CoreStrg("255;255;0;255"), CoreStrg("200;0;0;120"), 2, false, 4, true,
              CoreStrg("0;255;0;255"), CoreStrg("0;100;0;120"), 2, nullptr, CoreStrg("0;0;200;120"), CoreStrg("0"));
    add(xy);
    auto* eq = new CoreQscv(CoreStrg("XYSCOPE"), Rect(540, 230, 940, 430), &frame, CoreStrg("-24;0;24"),
                            CoreStrg("20;20000"), CoreStrg("10;10;10;255"), CoreStrg("0"), CoreStrg("0"), 2, 2, true, nullptr,
                            nullptr, CoreStrg("80;80;80;255"), 2);
    eq->addtr(0, block(), CoreStrg("255;255;0;255"), CoreStrg("200;0;0;120"), 2, CoreStrg("0;0;200;120"));
    add(eq);
  }
  ~ScopeSet() {
    hub->forget();
    for (View* v : views) v->forget();
    frame.removeAll();
  }

  // feed: what the engine brings in one period.
  void feed() {
    ++tick;
    // tick * 4 + i runs on across periods (4 to 7, then 8 to 11), so each sine continues without a
    // gap. The k term shifts the phase per feed; values stay between 0.05 and 0.95.
    for (std::size_t k = 0; k < values.size(); ++k)
      for (int i = 0; i < 4; ++i)
        values[k]->ring->push_(0.5 + 0.45 * std::sin(0.05 * static_cast<double>(tick * 4 + i) + static_cast<double>(k)));
    std::vector<double> a(kBlock), b(kBlock);
    for (int j = 0; j < kBlock; ++j) {
      a[static_cast<std::size_t>(j)] = -60.0 + 60.0 * j / kBlock;                             // dB, XY series a
      b[static_cast<std::size_t>(j)] = 3.0 * std::sin(0.01 * j + 0.1 * static_cast<double>(tick));  // dB, series b
    }
    auto* xy = dynamic_cast<CoreXybf*>(blocks[0]->producer.get());
    xy->write(0, a.data(), kBlock);
    xy->write(1, b.data(), kBlock);
    for (int j = 0; j < kBlock; ++j) {
      // Even steps in the logarithm: 20 at j = 0, about 632 at j = 512 and just under 20000 at the
      // end, to span the EQ scope's frequency axis.
      a[static_cast<std::size_t>(j)] = 20.0 * std::pow(1000.0, static_cast<double>(j) / kBlock);  // Hz
      b[static_cast<std::size_t>(j)] = 1.0 + 0.5 * std::sin(0.02 * j + 0.1 * static_cast<double>(tick));
    }
    auto* eq = dynamic_cast<CoreXybf*>(blocks[1]->producer.get());
    eq->write(0, a.data(), kBlock);
    eq->write(1, b.data(), kBlock);
  }
  // period: one timer period: the feeds filled, the timer due, one idle.
  void period() {
    feed();
    clock += kPeriodMs;
    frame.idle();
  }
};

void BM_ScopeSetPeriod(benchmark::State& state) {
  ScopeSet set;
  // Declared after the set, so the timer is destroyed first, while the hub and the frame it was
  // made with still exist.
  TimerHolder timer = mktimer(set.hub, kPeriodMs, &set.frame);
  // Past the start-up countdown, with the pacing settled.
  for (int i = 0; i < CoreScfm::kStartup + 40; ++i) set.period();
  // Side of a square of nearly the same area: the root of 344000 is cut to 586, so cairo paints
  // 343396 pixels.
  const int side = static_cast<int>(std::sqrt(set.area));
  cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  SideBySide::run(
      state, "cairo", [&] { set.period(); },
      [&] {
        cairo_t* c = cairo_create(target);
        cairo_set_source_surface(c, source, 0, 0);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(target);
      });
  state.counters["area_px"] = set.area;
  cairo_surface_destroy(source);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_ScopeSetPeriod)->Unit(benchmark::kMicrosecond);

void BM_EvfStripAgainstFullRedraw(benchmark::State& state) {
  constexpr int kW = 400, kH = 120, kStep = 4;
  CoreHndl<feedtab> table(new feedtab());
  CoreHndl<CorePool> pool(new CorePool());
  // line0 is the first feed key, giving 0 to 7 to one view and 8 to 15 to the other, so they share
  // no feed. Apart from that only redraw differs, which leaves the redrawn width as what is
  // compared.
  const auto make = [&](int redraw, int line0) {
    auto* v = new CoreSscv(CoreStrg("EVFSCOPE"), Rect(0, 0, kW, kH), nullptr, CoreStrg("-60;0"), CoreStrg("20;20;30;255"),
                           CoreStrg("0;0;0;0"), CoreStrg("0;0;0;40"), 0, 0, false, nullptr, nullptr, redraw, kW + 2 * kStep);
    for (int l = 0; l < 8; ++l)
      v->addtr(l, fdregv(*table, pool, feedkey(0, line0 + l, 0, 0), 64), 2, CoreStrg("200;200;0;255"),
               CoreStrg("200;0;0;90"), 2, false, false, 1, nullptr, CoreStrg("0;0;200;90"), 2);
    return v;
  };
  CoreSscv* strip = make(4, 0);
  // A keep of 400 makes the redraw cover the whole width, while the strip redraws 4 + 4 = 8 of its
  // 400 columns per step.
  CoreSscv* full = make(kW, 8);
  int64_t t = 0;
  // Each line gets as many new values as the view then scrolls columns. t runs on through lines
  // and views, so both sides push equal amounts, though not equal values.
  const auto step = [&](CoreSscv* v) {
    for (std::size_t l = 0; l < v->lines(); ++l)
      for (int i = 0; i < kStep; ++i) v->line(l).feed->ring->push_(0.5 + 0.4 * std::sin(0.07 * static_cast<double>(t++)));
    v->scroll(kStep);
  };
  SideBySide::run(state, "full", [&] { step(strip); }, [&] { step(full); });
  for (CoreSscv* v : {strip, full}) v->forget(), v->forget();
}
BENCHMARK(BM_EvfStripAgainstFullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
