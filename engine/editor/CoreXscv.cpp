/*
 * Draws a curve for each input from pairs of value blocks. A draw lays the backdrop into the
 * composite, lets step take each input's new block and blend that input's layers in, then puts
 * composite and foreground on the screen. In step a slot 0 block yields the x positions through
 * xs; once both slots match in count the y positions follow and redraw repaints the layers.
 * offset_ is shared by all inputs and is added to values before they become positions.
 */
#include "engine/editor/CoreXscv.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/colorrgb.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/CoreLock.h"

using tvgui::Point;
using tvgui::Rect;

CoreXscv::CoreXscv(CoreStrg name, const Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
                   const CoreStrg& fill, const CoreStrg& grad1, const CoreStrg& grad2, int32_t marginx, int32_t marginy,
                   bool frames, tvgui::Bitmap* background, tvgui::Bitmap* foreground, int32_t slopetype, double slopemax)
    : CoreScfm(name, size, parent, slope, marginx, marginy, frames), slopetype_(slopetype), slopemax_(slopemax) {
  for (int i = 0; i < 3; ++i) view_.push_back(mklayer(w_, h_));
  if (view_[0] != nullptr) {
    paint(view_[0], kClear);
    view_[0]->endDraw();
  }
  const tvgui::Color colour = colorrgb(fill);
  if (tvgui::OffscreenContext* bg = view_[1]) {
    paint(bg, colour);
    if (background != nullptr) still(bg, background, Rect(0, 0, background->getWidth(), background->getHeight()));
    bg->endDraw();
  }
  // A background bitmap leaves the flag false even over a clear fill colour.
  if (background == nullptr) bgclear_ = colour == kClear;
  CoreScfm::foreground(view_[2], foreground, Point(0, 0), colorrgb(grad1), colorrgb(grad2));
  adopt();
}

void CoreXscv::addtr(int32_t index, CoreHndl<CoreSfed2> blocks, CoreHndl<CoreSfed> levelfeed, const CoreStrg& linecolor,
                     const CoreStrg& fillcolor, int32_t linesize, bool fillreversed, int32_t smooth, bool evf,
                     const CoreStrg& evflinecolor, const CoreStrg& evffillcolor, int32_t evflinesize,
                     tvgui::Bitmap* middle, const CoreStrg& gradient, const CoreStrg& evfgradient) {
  if (!blocks.valid()) return;
  CoreXsin* in = append(ins_);
  const tvgui::Color none = colorrgb(CoreStrg("0"));
  in->index = index;
  in->blocks = blocks;
  in->levelfeed = levelfeed;
  in->line = colorrgb(linecolor);
  in->fill = colorrgb(fillcolor);
  in->grad = colorrgb(gradient);
  // A gradient is on when its colour differs from what "0" reads as.
  in->gradon = !(in->grad == none);
  in->size = linesize;
  in->fillrev = fillreversed;
  // At least 1, because xs divides by it and the sampling loops step back by it: 0 would never let
  // them end.
  in->smooth = std::max(1, smooth);
  in->evf = evf;
  in->evfline = colorrgb(evflinecolor);
  in->evffill = colorrgb(evffillcolor);
  in->evfgrad = colorrgb(evfgradient);
  in->evfgradon = !(in->evfgrad == none);
  in->evfsize = evflinesize;
  for (tvgui::OffscreenContext*& l : in->layer) l = mkclear(w_, h_);
  // The middle ground is painted once here; redraw copies this layer over the fill each time.
  if (middle != nullptr && in->layer[3] != nullptr) {
    in->layer[3]->beginDraw();
    middle->draw(*in->layer[3], inner(), Point(0, 0), 1.0f);
    in->layer[3]->endDraw();
  }
}

double CoreXscv::slopeat(double fraction) const {
  const int32_t n = static_cast<int32_t>(slope_.count());
  if (n == 0) return 0.0;
  double p = fraction * (n - 1);
  if (!(p > 0)) p = 0;  // below 0 and not a number
  if (p >= n - 1) return *slope_.at(static_cast<uint32_t>(n - 1));
  const int32_t i = static_cast<int32_t>(p);
  const double a = *slope_.at(static_cast<uint32_t>(i)), b = *slope_.at(static_cast<uint32_t>(i + 1));
  return a + (b - a) * (p - i);
}

void CoreXscv::draw(tvgui::DrawContext& context) {
  if (!enter(context)) return;
  tvgui::OffscreenContext* comp = view_[0];
  backdrop(comp, bgclear_, view_[1]);
  // While the countdown runs, no blocks are taken and just the backdrop and foreground appear.
  if (countdown_ > 0)
    --countdown_;
  else
    each(ins_, [&](CoreXsin& in) { step(in); });
  if (comp != nullptr) comp->endDraw();
  // One pixel short on each axis because the copies start at (1, 1) in the layers, leaving out
  // their first row and column.
  const Rect screen(x0_, y0_, x0_ + w_ - 1, y0_ + h_ - 1);
  blit(context, nullptr, comp, screen, Point(1, 1));
  blit(context, nullptr, view_[2], screen, Point(1, 1));
  leave();
}

void CoreXscv::xs(CoreXsin& in, int32_t c) {
  const int32_t n = std::max(1, c / in.smooth);
  in.points = n;
  in.series[2].assign(static_cast<std::size_t>(n), 0.0);
  const std::vector<double>& a = in.series[0];
  // Walks back from the end, so the block's last value always gets a point and the remainder is
  // dropped at the front: 10 values with smooth 4 make 2 points, from values 5 and 9.
  for (int32_t j = c - 1, i = n - 1; j >= 0 && i >= 0; j -= in.smooth, --i)
    in.series[2][static_cast<std::size_t>(i)] = level(a[static_cast<std::size_t>(j)] + offset_);
}

void CoreXscv::step(CoreXsin& in) {
  // The level of the EVF part.
  double g = 0.0;
  if (in.evf && in.levelfeed.valid() && in.levelfeed->ring.valid()) {
    CoreVfif& ring = *in.levelfeed->ring;
    double v;
    {
      CoreLock guard(ring.lock());
      // Only the read is under the ring's lock; the conversion to a level follows after its
      // release.
      v = ring.oldest();
    }
    g = level(decibel(std::fabs(v)) + offset_);
  }
  if (replay_) {
    in.blocks->reqst(0);
    in.blocks->reqst(1);
    replay_ = false;
  }
  // Blocks come only from an XY-scope buffer; a block of another slot than
  // 0 or 1 is taken and dropped.
  int32_t c = 0;
  const int32_t k = take(*in.blocks, in.series, in.count, c);
  if (k == 0) {
    xs(in, c);
    in.drawn = in.points;
  }
  if (k >= 0 && in.count[0] == in.count[1]) {
    if (slopetype_ == 1) {
      const double a = in.series[0][static_cast<std::size_t>(c - 1)], b = in.series[1][static_cast<std::size_t>(c - 1)];
      // Shifts the curve so its last sum lands on the chosen slope value: with a target of -6, a =
      // -20 and b = 8, the offset is -6 + 12 = 6. The x positions were made with the old offset,
      // so xs runs again below.
      offset_ = slopeat(slopemax_) - (b + a);
      // An infinite or NaN offset would spread to every position, so it falls back to no shift.
      if (!std::isfinite(offset_)) offset_ = 0.0;
      xs(in, c);
    }
    const int32_t n = in.points;
    in.series[3].assign(static_cast<std::size_t>(n), 0.0);
    // The same walk as in xs, so x and y of a point come from the same index of both blocks.
    for (int32_t j = c - 1, i = n - 1; j >= 0 && i >= 0; j -= in.smooth, --i)
      in.series[3][static_cast<std::size_t>(i)] =
          level(in.series[1][static_cast<std::size_t>(j)] + in.series[0][static_cast<std::size_t>(j)] + offset_);
    // The curve ends at the first point that reaches the right edge: x positions 0.5, 0.8, 1, 1
    // leave 3 points to draw.
    for (int32_t i = 0; i < n; ++i)
      if (in.series[2][static_cast<std::size_t>(i)] >= 1) {
        in.drawn = i + 1;
        break;
      }
    redraw(in);
  }
  // Composition.
  tvgui::OffscreenContext* comp = view_[0];
  // Runs on every step, with or without a new block, because draw has just laid the backdrop over
  // the composite.
  blit(comp, in.layer[0], inner(), Point(0, 0));
  blit(comp, in.layer[1], inner(), Point(0, 0));
  if (in.evf) {
    if (!in.fillrev) {
      blit(comp, in.layer[2], Rect(0, 0, std::trunc(w_ * g), h_), Point(0, 0));
    } else {
      // Source and target start at the same x, so the part stays aligned with the full curve: 200
      // wide at level 0.25, it covers 150 to 200.
      const double v = std::trunc((1.0 - g) * w_);
      blit(comp, in.layer[2], Rect(v, 0, w_, h_), Point(v, 0));
    }
  }
}

void CoreXscv::redraw(CoreXsin& in) {
  const double w = w_, h = h_;
  const double r = in.fillrev ? 1.0 : 0.0;
  tvgui::Path curve, fill;
  // Starts at the bottom left, or at the top right when reversed. Layer y grows downwards, hence h
  // minus the scaled value.
  curve.beginSubpath(Point(std::trunc(w * r), h - std::trunc(h * r)));
  fill.beginSubpath(Point(std::trunc(w * r), h - std::trunc(h * r)));
  // The x and y series can differ in length between blocks, so the count is held to the y
  // positions present.
  const int32_t drawn = std::min<int32_t>(in.drawn, static_cast<int32_t>(in.series[3].size()));
  double ylast = r;
  for (int32_t i = 0; i < drawn; ++i) {
    double x = in.series[2][static_cast<std::size_t>(i)], y = in.series[3][static_cast<std::size_t>(i)];
    if (in.fillrev) x = 1.0 - x, y = 1.0 - y;
    curve.addLine(Point(std::trunc(w * x), h - std::trunc(h * y)));
    fill.addLine(Point(std::trunc(w * x), h - std::trunc(h * y)));
    ylast = y;
  }
  // The last point is carried to the edge.
  const double e = in.fillrev ? 0.0 : 1.0;
  curve.addLine(Point(std::trunc(w * e), h - std::trunc(h * ylast)));
  fill.addLine(Point(std::trunc(w * e), h - std::trunc(h * ylast)));
  // Only the fill path is led back along an edge, the bottom one or, reversed, the top one; the
  // curve stays open for stroking.
  if (in.fillrev) {
    fill.addLine(Point(0, 0));
    fill.addLine(Point(w, 0));
  } else {
    fill.addLine(Point(w, h));
    fill.addLine(Point(0, h));
  }
  const Point top(0, 0), bottom(0, h);
  const Point& from = in.fillrev ? bottom : top;
  const Point& to = in.fillrev ? top : bottom;
  for (int L = 0; L < 3; ++L) {
    tvgui::OffscreenContext* l = in.layer[L];
    if (l == nullptr || (L != 1 && !in.evf)) continue;
    l->beginDraw();
    l->clearRect(inner());
    if (L == 0) {
      fillcl(*l, fill, in.fill, in.gradon, in.fill, in.grad, from, to);
      // The middle ground covers the fill but not the line, which has its own layer, composed
      // later.
      blit(l, in.layer[3], inner(), Point(0, 0));
    } else if (L == 1) {
      strkln(*l, curve, in.line, in.size);
    } else {
      strkln(*l, curve, in.evfline, in.evfsize);
      fillcl(*l, fill, in.evffill, in.evfgradon, in.evffill, in.evfgrad, from, to);
    }
    l->endDraw();
  }
}
