/*
 * Draws level bars, one per channel, from values waiting in each channel's feed. The constructor
 * prepares the background, foreground and composite layers, and addtr renders each bar's full
 * gradient once into its own layer. At each draw the composite starts from the background, bar
 * copies the strip that matches the current level onto it, and the composite and then the
 * foreground go to the screen.
 */
#include "engine/editor/CoreMscv.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/CoreSvrs.h"
#include "engine/editor/colorrgb.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/CoreLock.h"

using tvgui::Point;
using tvgui::Rect;

CoreMscv::CoreMscv(CoreStrg name, const Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
                   const CoreStrg& fill, int32_t marginx, int32_t marginy, bool frames, tvgui::Bitmap* background,
                   tvgui::Bitmap* foreground)
    : CoreScfm(name, size, parent, slope, marginx, marginy, frames) {
  for (int i = 0; i < 3; ++i) view_.push_back(mklayer(w_, h_));
  const tvgui::Color colour = colorrgb(fill);
  if (tvgui::OffscreenContext* bg = view_[0]) {
    paint(bg, colour);
    if (background != nullptr)
      still(bg, background, Rect(0, 0, background->getWidth(), background->getHeight()));
    bg->endDraw();
  }
  // Without a bitmap, the background counts as clear only when its fill equals kClear. With a
  // bitmap the flag stays false.
  if (background == nullptr) bgclear_ = colour == kClear;
  if (tvgui::OffscreenContext* fg = view_[1]) {
    fg->beginDraw();
    fg->clearRect(inner());
    if (foreground != nullptr) still(fg, foreground, Rect(0, 0, foreground->getWidth(), foreground->getHeight()));
    fg->endDraw();
  }
  nofg_ = foreground == nullptr;
  adopt();
}

void CoreMscv::addtr(int32_t index, CoreHndl<CoreSfed> feed, const CoreStrg& fillcolor, bool reversed, bool fillreversed,
                     const CoreStrg& gradient, int32_t sizeup, int32_t sizedown, int32_t minmax, int32_t quantized) {
  if (!feed.valid()) return;
  CoreMsch* ch = append(chans_);
  ch->index = index;
  ch->feed = feed;
  ch->fill = colorrgb(fillcolor);
  // The text "0" makes a flat bar in the fill colour.
  ch->grad = gradient == CoreStrg("0") ? ch->fill : colorrgb(gradient);
  ch->reversed = reversed;
  ch->fillrev = fillreversed;
  ch->sizeup = sizeup;
  ch->sizedown = sizedown;
  ch->minmax = minmax;
  ch->quantized = std::max(0, quantized);
  // The channel is already in the list here, so it stays there even when no layer can be made.
  ch->layer = mklayer(w_, h_);
  if (ch->layer == nullptr) return;
  ch->layer->beginDraw();
  ch->layer->clearRect(inner());
  CoreSvrs r(w_, h_);
  r.fill(kClear);
  r.grdnt(ch->fill, ch->grad);
  r.drwrn(*ch->layer, inner(), Point(0, 0));
  ch->layer->endDraw();
}

void CoreMscv::draw(tvgui::DrawContext& context) {
  if (!enter(context)) return;
  tvgui::OffscreenContext* comp = view_[2];
  backdrop(comp, bgclear_, view_[0]);
  // While the countdown runs, the bars are skipped and their feeds are left unread, so only the
  // background and foreground show.
  if (countdown_ > 0)
    --countdown_;
  else
    each(chans_, [&](CoreMsch& ch) { bar(ch); });
  if (comp != nullptr) comp->endDraw();
  const Rect screen(x0_, y0_, x0_ + w_, y0_ + h_);
  blit(context, nullptr, comp, screen, Point(0, 0));
  if (!nofg_) blit(context, nullptr, view_[1], screen, Point(0, 0));
  leave();
}

void CoreMscv::bar(CoreMsch& ch) {
  CoreVfif* ring = ch.feed->ring.get();
  double lvl = 0.0;
  // A minmax other than 0, 1 or 2 leaves the level at 0 and does not touch the feed.
  if (ring != nullptr && (ch.minmax == 0 || ch.minmax == 1 || ch.minmax == 2)) {
    if (ch.minmax == 0) {
      CoreLock guard(ring->lock());
      lvl = ring->oldest();
    } else {
      const int32_t k = ring->drain(0);
      if (k > 0) {
        // The search starts at the far end of the 0..1 range, so a minimum never exceeds 1 and a
        // maximum never falls below 0.
        lvl = ch.minmax == 1 ? 1.0 : 0.0;
        for (int32_t j = 0; j < k; ++j) {
          const double v = ring->next();
          lvl = ch.minmax == 1 ? std::min(lvl, v) : std::max(lvl, v);
        }
      } else {
        // With nothing new waiting, the bar holds its previous level instead of dropping to 0.
        lvl = ch.last;
      }
    }
  }
  ch.last = lvl;
  const double v = ch.reversed ? 1.0 - lvl : lvl;
  double o = level(decibel(v));
  if (ch.quantized != 0) {
    // A quantized bar shows between 1 and m steps of m + 1.
    const double m = ch.quantized;
    // With m = 4 and o = 0.5, t is trunc(2.05) = 2 and o becomes 3/5. At o = 1, t is 4, is cut to
    // 3 and gives 4/5; at o = 0 the bar still shows 1/5.
    double t = std::trunc((m * o * 10.0 + 0.5) * 0.1);
    if (t >= m) t = m - 1;
    o = (t + 1) / (m + 1);
  }
  const int64_t h = h_;
  const int64_t a = static_cast<int64_t>(std::trunc(h_ * o));
  // A sizedown of 0 or less fills down to the bottom edge, while a positive one leaves a floating
  // mark. With h = 100, a = 60, sizeup = 2 and sizedown = 5, the strip runs from 38 to 45.
  const int64_t lower = ch.sizedown > 0 ? a - ch.sizedown : 0;
  int64_t top, bottom;
  if (!ch.fillrev) {
    top = h - (a + ch.sizeup);
    bottom = h - lower;
  } else {
    top = lower;
    bottom = h - (a + ch.sizeup);
  }
  top = std::clamp<int64_t>(top, 0, h);
  bottom = std::clamp<int64_t>(bottom, 0, h);
  // The source offset equals the strip's top, so the gradient stays fixed in the view while the
  // level moves over it.
  blit(view_[2], ch.layer, Rect(0, static_cast<double>(top), w_, static_cast<double>(bottom)),
       Point(0, static_cast<double>(top)));
}
