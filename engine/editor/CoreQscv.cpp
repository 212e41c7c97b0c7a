/*
 * Draws spectrum curves on a logarithmic frequency axis, each filled towards a horizontal centre
 * line. Layer 1 holds the background with its optional grid, layer 2 the foreground, layer 0 the
 * background as composed for the current draw and layer 3 all the curves. Each input also has a
 * fill layer and a line layer, which step redraws when new data allows and copies into layer 3 at
 * every draw. keep picks the bins worth drawing, and redraw turns their values into heights.
 */
#include "engine/editor/CoreQscv.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/editor/colorrgb.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/ListUtil.h"

using tvgui::Point;
using tvgui::Rect;

CoreQscv::CoreQscv(CoreStrg name, const Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
                   const CoreStrg& frequency, const CoreStrg& fill, const CoreStrg& /*grad1*/, const CoreStrg& /*grad2*/,
                   int32_t marginx, int32_t marginy, bool frames, tvgui::Bitmap* background, tvgui::Bitmap* foreground,
                   const CoreStrg& gridcolor, int32_t spacing)
    : CoreScfm(name, size, parent, slope, marginx, marginy, frames),
      gridcolor_(colorrgb(gridcolor)),
      spacing_(spacing),
      centre_(static_cast<int32_t>(std::floor(h_ * 0.5))) {
  CoreVect<double> f;
  // A text that does not give exactly two finite, rising, positive numbers leaves the default
  // range in place.
  numlist(frequency, f);
  // The logarithms need 0 < fmin < fmax.
  if (f.count() == 2 && std::isfinite(*f.at(0)) && std::isfinite(*f.at(1)) && *f.at(0) > 0 && *f.at(1) > *f.at(0))
    fmin_ = *f.at(0), fmax_ = *f.at(1);
  for (int i = 0; i < 4; ++i) view_.push_back(mklayer(w_, h_));
  if (view_[0] != nullptr) {
    view_[0]->beginDraw();
    view_[0]->endDraw();
  }
  const tvgui::Color colour = colorrgb(fill);
  if (tvgui::OffscreenContext* bg = view_[1]) {
    paint(bg, colour);
    if (background != nullptr) still(bg, background, Rect(0, 0, background->getWidth(), background->getHeight()));
  }
  if (background == nullptr) bgclear_ = colour == kClear;
  if (frames) {
    // The grid is drawn into the background layer, so that layer may no longer be treated as clear
    // even if its fill is.
    bgclear_ = false;
    if (tvgui::OffscreenContext* bg = view_[1]) {
      bg->setDrawMode(tvgui::kAntiAliasing);
      bg->setFrameColor(gridcolor_);
      bg->setLineWidth(1.0);
      bg->drawLine(Point(0, h_ / 2), Point(w_, h_ / 2));
      for (int k = 1; k <= 4; ++k)
        for (int m = 1; m <= 9; ++m) {
          const double hz = m * std::pow(10.0, k);
          // The frequencies rise with m, so the rest of this decade lies beyond the range too.
          if (hz > fmax_) break;
          const double x = column(hz);
          // Lines on or outside the left and right edges are left out.
          if (x > 0 && x < w_) bg->drawLine(Point(x, 0), Point(x, h_));
        }
    }
  }
  if (view_[1] != nullptr) view_[1]->endDraw();
  if (tvgui::OffscreenContext* fg = view_[2]) {
    fg->beginDraw();
    fg->clearRect(inner());
    if (foreground != nullptr) still(fg, foreground, Rect(0, 0, foreground->getWidth(), foreground->getHeight()));
    fg->endDraw();
  }
  nofg_ = foreground == nullptr;
  if (view_[3] != nullptr) {
    view_[3]->beginDraw();
    view_[3]->endDraw();
  }
  adopt();
}

// Maps a frequency to a pixel column by its logarithmic place between fmin_ and fmax_. With a
// range of 20 to 20000 and a width of 400, 200 Hz lies a third of the way along and gives column
// 133. Frequencies below fmin_ can give negative columns, and those above fmax_ columns past the
// width, so callers check the result.
double CoreQscv::column(double f) const {
  // The negated test also catches NaN, which would pass a plain f <= 0 check.
  if (!(f > 0)) return std::numeric_limits<double>::quiet_NaN();
  return std::trunc(std::log(f / fmin_) / std::log(fmax_ / fmin_) * w_);
}

void CoreQscv::addtr(int32_t index, CoreHndl<CoreSfed2> blocks, const CoreStrg& linecolor, const CoreStrg& fillcolor,
                     int32_t linesize, const CoreStrg& gradient) {
  if (!blocks.valid()) return;
  CoreQsin* in = append(ins_);
  in->index = index;
  in->blocks = blocks;
  in->line = colorrgb(linecolor);
  in->fill = colorrgb(fillcolor);
  in->grad = colorrgb(gradient);
  // A gradient colour equal to that of the text "0" means no gradient.
  in->gradon = !(in->grad == colorrgb(CoreStrg("0")));
  in->size = linesize;
  for (tvgui::OffscreenContext*& l : in->layer) l = mkclear(w_, h_);
}

void CoreQscv::draw(tvgui::DrawContext& context) {
  if (!enter(context)) return;
  backdrop(view_[0], bgclear_, view_[1]);
  if (view_[0] != nullptr) view_[0]->endDraw();
  if (view_[3] != nullptr) {
    view_[3]->beginDraw();
    // The curves are composed afresh at each draw, so during the countdown this layer stays empty.
    view_[3]->clearRect(inner());
  }
  if (countdown_ > 0)
    --countdown_;
  else
    each(ins_, [&](CoreQsin& in) { step(in); });
  if (view_[3] != nullptr) view_[3]->endDraw();
  const Rect screen(x0_, y0_, x0_ + w_, y0_ + h_);
  blit(context, nullptr, view_[0], screen, Point(0, 0));
  blit(context, nullptr, view_[3], screen, Point(0, 0));
  if (!nofg_) blit(context, nullptr, view_[2], screen, Point(0, 0));
  leave();
}

void CoreQscv::step(CoreQsin& in) {
  // A replay asks for both series again, once, before anything is taken.
  if (in.replay) {
    in.blocks->reqst(0);
    in.blocks->reqst(1);
    in.replay = false;
  }
  int32_t c = 0;
  const int32_t k = take(*in.blocks, in.series, in.count, c);
  // A result of 0 means the frequencies in series 0 need their columns picked again. That must
  // precede redraw, which indexes the arrays that keep resizes.
  if (k == 0) keep(in);
  // The curve is redrawn only while both counts agree, so frequencies are not paired with values
  // of another block. Otherwise the copies below repeat the last finished picture.
  if (k >= 0 && in.count[0] == in.count[1]) redraw(in);
  blit(view_[3], in.layer[0], inner(), Point(0, 0));
  blit(view_[3], in.layer[1], inner(), Point(0, 0));
}

// Thins the bins so that kept columns lie more than spacing_ pixels apart. With spacing_ = 2 and
// columns 5, 6, 8 and 9, bins 5 and 8 stay.
void CoreQscv::keep(CoreQsin& in) {
  in.kept.clear(), in.x.clear();
  int64_t last = 0;
  const std::vector<double>& f = in.series[0];
  for (std::size_t j = 0; j < f.size(); ++j) {
    // Tested in double: a NaN or huge value never becomes an int.
    const double cd = column(f[j]);
    if (std::isnan(cd) || cd < 0) continue;
    // Stopping here relies on ascending frequencies; a column equal to the width is still kept.
    if (cd > w_) break;
    const int64_t col = static_cast<int64_t>(cd);
    // Sets last just far enough back for the first usable bin to pass the spacing test, even at
    // column 0.
    if (in.kept.empty()) last = col - spacing_ - 1;
    if (col <= last + spacing_) continue;
    // The first kept bin is drawn at x = 0 whatever its column, so the curve starts at the left
    // edge.
    in.x.push_back(in.kept.empty() ? 0 : static_cast<int32_t>(col));
    in.kept.push_back(static_cast<int32_t>(j));
    last = col;
  }
  in.upper.assign(in.kept.size(), 0);
  in.lower.assign(in.kept.size(), 0);
  in.curve.assign(in.kept.size(), 0);
}

void CoreQscv::redraw(CoreQsin& in) {
  const int32_t h = h_, c = centre_;
  for (std::size_t i = 0; i < in.kept.size(); ++i) {
    const std::size_t j = static_cast<std::size_t>(in.kept[i]);
    // A bin without a value counts as 0, and the sign of a value is dropped below.
    const double m = j < in.series[1].size() ? in.series[1][j] : 0.0;
    const int32_t y = h - static_cast<int32_t>(std::ceil(level(decibel(std::fabs(m))) * h));
    // With h = 200, c = 100 and a level of 0.75, y is 50: upper is 50, lower stays at 100 and
    // curve is 50. A level of 0.25 gives y = 150, so upper stays at 100 and lower becomes 150.
    in.upper[i] = std::max(0, std::min(c, y));
    in.lower[i] = std::max(c, std::min(h, y));
    in.curve[i] = std::max(0, std::min(h, y));
  }
  const double w = w_;
  if (tvgui::OffscreenContext* l = in.layer[0]) {
    l->beginDraw();
    l->clearRect(inner());
    tvgui::Path up, down;
    up.beginSubpath(Point(0, c));
    // The lower shape sits one pixel further down, so the two fills do not share the centre row.
    down.beginSubpath(Point(0, c + 1));
    for (std::size_t i = 0; i < in.kept.size(); ++i) {
      up.addLine(Point(in.x[i], in.upper[i]));
      down.addLine(Point(in.x[i], in.lower[i] + 1));
    }
    // Both shapes return along their centre line from the right edge, so each closes into an area
    // even when no bin was kept.
    up.addLine(Point(w, c)).addLine(Point(0, c));
    down.addLine(Point(w, c + 1)).addLine(Point(0, c + 1));
    fillcl(*l, up, in.fill, in.gradon, in.grad, in.fill, Point(0, c), Point(0, 0));
    fillcl(*l, down, in.fill, in.gradon, in.grad, in.fill, Point(0, c), Point(0, h));
    l->endDraw();
  }
  if (tvgui::OffscreenContext* l = in.layer[1]) {
    l->beginDraw();
    l->clearRect(inner());
    tvgui::Path line;
    line.beginSubpath(Point(0, c + 1));
    // The line uses the unsplit heights, so it crosses the centre freely where the two fills are
    // cut off.
    for (std::size_t i = 0; i < in.kept.size(); ++i) line.addLine(Point(in.x[i], in.curve[i] + 1));
    strkln(*l, line, in.line, in.size);
    l->endDraw();
  }
}
