/*
 * Draws the strip chart by moving the old picture and redrawing only its right end. A draw goes
 * from pending() through pace() to scroll(), which flips the double buffer and has plot() render
 * each line into its own layers before copying the result in. Values are drained from the feeds
 * only in plot(). phase_ counts the values stepped through, modulo largest_, the coarsest
 * granularity among the lines, which helps keep curve points on the same values from one draw to
 * the next.
 */
#include "engine/editor/CoreSscv.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/colorrgb.h"
#include "engine/editor/gui/Bitmap.h"

using tvgui::Point;
using tvgui::Rect;

CoreSscv::CoreSscv(CoreStrg name, const Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
                   const CoreStrg& fill, const CoreStrg& grad1, const CoreStrg& grad2, int32_t marginx, int32_t marginy,
                   bool frames, tvgui::Bitmap* background, tvgui::Bitmap* foreground, int32_t redraw, int32_t workbuffer)
    : CoreScfm(name, size, parent, slope, marginx, marginy, frames), redraw_(std::max(0, redraw)), wb_(workbuffer) {
  for (int i = 0; i < 4; ++i) view_.push_back(mklayer(w_, h_));
  for (int i = 0; i < 2; ++i) {
    paint(view_[i], kClear);
    if (view_[i]) view_[i]->endDraw();
  }
  if (tvgui::OffscreenContext* bg = view_[2]) {
    paint(bg, colorrgb(fill));
    if (background != nullptr)
      background->draw(*bg, Rect(1, 1, 1 + background->getWidth(), 1 + background->getHeight()), Point(0, 0), 1.0f);
    bg->endDraw();
  }
  // The bitmaps start at (1, 1) because draw() copies the layers from that point, so a bitmap's
  // first pixel lands on the inner origin.
  CoreScfm::foreground(view_[3], foreground, Point(1, 1), colorrgb(grad1), colorrgb(grad2));
  adopt();
}

void CoreSscv::addtr(int32_t index, CoreHndl<CoreSfed> feed, int32_t smooth, const CoreStrg& linecolor,
                     const CoreStrg& fillcolor, int32_t linesize, bool reversed, bool fillreversed, int32_t granularity,
                     tvgui::Bitmap* middle, const CoreStrg& gradient, int32_t /*minmax*/) {
  if (!feed.valid()) return;
  CoreSsln* ln = append(lines_);
  ln->index = index;
  ln->feed = feed;
  ln->smooth = smooth;
  // A smooth of 4 gives a = 0.25 and b = 0.75, so a new position moves s a quarter of the way.
  ln->a = smooth >= 1 ? 1.0 / smooth : 1.0;
  ln->b = 1.0 - ln->a;
  ln->line = colorrgb(linecolor);
  ln->fill = colorrgb(fillcolor);
  ln->grad = colorrgb(gradient);
  // A gradient colour equal to that of "0" switches the gradient off and leaves the plain fill.
  ln->gradon = !(ln->grad == colorrgb(CoreStrg("0")));
  ln->size = linesize;
  ln->reversed = reversed;
  ln->fillrev = fillreversed;
  ln->gran = std::max(1, granularity);
  largest_ = std::max(largest_, ln->gran);
  const Rect strip(0, 0, wb_, h_);
  for (tvgui::OffscreenContext*& l : ln->layer) l = mkclear(wb_, h_);
  if (middle != nullptr && ln->layer[2] != nullptr) {
    ln->layer[2]->beginDraw();
    middle->draw(*ln->layer[2], strip, Point(wb_, 0), 1.0f);
    ln->layer[2]->endDraw();
  }
  ln->hist = CoreHndl<CoreVfif>(new CoreVfif());
  ln->hist->setup(CoreStrg("EVF history"), pool_, redraw_, true);
}

int32_t CoreSscv::keep() const { return std::max(0, redraw_ - (largest_ - phase_)); }

int32_t CoreSscv::pending() {
  int32_t n = -1;
  each(lines_, [&](CoreSsln& ln) {
    // The line with the fewest values sets the limit, so no line is asked for more than it
    // reported.
    const int32_t k = ln.feed->pendg();
    n = n < 0 ? k : std::min(n, k);
  });
  return n;
}

int32_t CoreSscv::pace(int32_t n) {
  // Without lines nothing waits.
  if (n < 0) n = 0;
  backlog_ += n;
  ++counter_;
  // Spreads bursts over later draws. Start-up draws count too: after 60 of them, 610 waiting
  // values give 610 / 61 = 10, and 600 stay in backlog_. An average below 1 gives step 0 and the
  // backlog carries over.
  const int64_t average = static_cast<int64_t>(std::trunc(static_cast<double>(backlog_) / static_cast<double>(counter_)));
  const int64_t step = n == 0 ? 0 : std::min<int64_t>(n, average);
  backlog_ -= step;
  return static_cast<int32_t>(step);
}

void CoreSscv::draw(tvgui::DrawContext& context) {
  if (!enter(context)) return;
  int32_t n = 0;
  if (countdown_ > 0)
    --countdown_;
  else
    n = pending();
  scroll(pace(n));
  const Rect screen(x0_, y0_, x0_ + w_ - 1, y0_ + h_ - 1);
  blit(context, nullptr, view_[cur_], screen, Point(1, 1));
  blit(context, nullptr, view_[3], screen, Point(1, 1));
  leave();
}

void CoreSscv::scroll(int32_t step) {
  if (step < 1) return;
  // g values are missing to the next multiple of largest_. Keeping redraw_ - g puts the strip's
  // first value at a fixed place in that cycle: with redraw_ 64, largest_ 8 and phase_ 3, g is 5
  // and keep 59, and going 59 back from position 3 lands on a multiple of 8.
  const int32_t g = largest_ - phase_;
  const int64_t keep = std::max<int64_t>(0, int64_t{redraw_} - g);
  const int64_t total = step + keep;
  // g and keep describe the state before this step, so phase_ moves on only after them.
  phase_ = static_cast<int32_t>((int64_t{phase_} + step) % largest_);
  cur_ ^= 1;
  tvgui::OffscreenContext* buf = view_[cur_];
  // Negative when the strip is wider than the view; blit() then cuts off the part that falls to
  // the left.
  const double left = static_cast<double>(w_ - total);
  if (buf != nullptr) {
    buf->beginDraw();
    blit(buf, view_[cur_ ^ 1], Rect(0, 0, w_ - step, h_), Point(step, 0));
    blit(buf, view_[2], Rect(left, 0, w_, h_), Point(left, 0));
  }
  each(lines_, [&](CoreSsln& ln) {
    plot(ln, step, g, keep, total);
    blit(buf, ln.layer[0], Rect(left, 0, w_, h_), Point(static_cast<double>(wb_ - total), 0));
  });
  if (buf != nullptr) buf->endDraw();
}

void CoreSscv::plot(CoreSsln& ln, int32_t step, int32_t g, int64_t keep, int64_t total) {
  CoreVfif* ring = ln.feed->ring.get();
  const int32_t taken = ring != nullptr ? ring->drain(step) : 0;
  ln.hist->rplay(g);
  tvgui::OffscreenContext* fillL = ln.layer[0];
  tvgui::OffscreenContext* curveL = ln.layer[1];
  const Rect strip(0, 0, wb_, h_);
  for (tvgui::OffscreenContext* l : {fillL, curveL}) {
    if (l == nullptr) continue;
    l->beginDraw();
    l->clearRect(strip);
  }
  tvgui::Path fill, curve;
  const double x0 = static_cast<double>(wb_ - total);
  const double firstx = x0 - 1;
  double lastx = firstx;
  bool any = false;
  for (int64_t i = 0; i < total; ++i) {
    double v;
    if (i < keep) {
      v = ln.hist->again();
    } else {
      // Values that did not arrive after all are not plotted.
      if (i - keep >= taken) break;
      // Holds the maximum since the last point: with gran 4, values 0.2, 0.9, 0.1, 0.3 at i = 1 to
      // 4 become 0.2, 0.9, 0.9, 0.9, and held restarts at 0 after i = 4. The history gets the held
      // value, so replayed values need no holding again.
      v = std::max(ring->next(), ln.held);
      ln.held = v;
      if (i % ln.gran == 0) ln.held = 0.0;
      ln.hist->push_(v);
    }
    if (ln.reversed) v = 1.0 - v;
    const double p = level(decibel(v));
    ln.s = p * ln.a + ln.s * ln.b;
    // s feeds back into itself, so a NaN would stay for good.
    if (!std::isfinite(ln.s)) ln.s = 0.0;
    // Skipped values have already gone into s. The last value is plotted even off the grid, so
    // that the curve reaches the right edge.
    if (i % ln.gran != 0 && i != total - 1) continue;
    // Position 0 is the bottom edge: with h_ 100, s = 0.25 gives y = 75.
    const double y = h_ - std::trunc(h_ * std::clamp(ln.s, 0.0, 1.0));
    // Index 0 passes the granularity test, so the paths are begun before any line is added. They
    // start one column left of the strip that scroll() copies.
    if (i == 0) {
      fill.beginSubpath(Point(firstx, y));
      curve.beginSubpath(Point(firstx, y));
      any = true;
    }
    fill.addLine(Point(x0 + static_cast<double>(i), y));
    curve.addLine(Point(x0 + static_cast<double>(i), y));
    lastx = x0 + static_cast<double>(i);
  }
  if (any) {
    if (curveL != nullptr) strkln(*curveL, curve, ln.line, ln.size);
    if (fillL != nullptr) {
      const double base = ln.fillrev ? 0.0 : h_;
      fill.addLine(Point(lastx, base));
      fill.addLine(Point(firstx, base));
      fill.closeSubpath();
      // The gradient colour sits at the base edge either way: at the bottom normally, at the top
      // with fillrev.
      const tvgui::Color from = ln.fillrev ? ln.grad : ln.fill, to = ln.fillrev ? ln.fill : ln.grad;
      fillcl(*fillL, fill, ln.fill, ln.gradon, from, to, Point(0, 0), Point(0, h_));
    }
  }
  if (curveL != nullptr) curveL->endDraw();
  if (fillL != nullptr) {
    // layer[0] becomes the finished strip, the curve and then the middle ground over the fill; it
    // is the one layer scroll() copies.
    blit(fillL, curveL, strip, Point(0, 0));
    blit(fillL, ln.layer[2], strip, Point(0, 0));
    fillL->endDraw();
  }
}
