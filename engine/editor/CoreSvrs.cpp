/*
 * Keeps a raster in memory, row by row, and paints it into a draw context as horizontal lines.
 * Reads outside the raster give transparent black and writes there are dropped, so drwrn() needs
 * no bounds checks of its own when its rectangle exceeds the raster. fill() and grdnt() overwrite
 * every pixel, including those set before.
 */
#include "engine/editor/CoreSvrs.h"

#include <algorithm>
#include <cmath>

using tvgui::Color;

namespace {

constexpr Color kNone{0, 0, 0, 0};

// span: trunc(v) as an int32 when it is finite and within [-2^30, 2^30].
bool span(double v, int32_t& out) {
  // Casting a NaN or an out-of-range double to an integer is undefined, so such values are refused
  // first.
  if (!std::isfinite(v) || std::fabs(v) > 1073741824.0) return false;
  out = static_cast<int32_t>(std::trunc(v));
  return true;
}

}  // namespace

CoreSvrs::CoreSvrs(int32_t width, int32_t height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      px_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kNone) {}

Color CoreSvrs::getpx(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kNone;
  // With a width of 10, column 3 of row 2 is element 23.
  return px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void CoreSvrs::setpx(int32_t x, int32_t y, Color c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = c;
}

void CoreSvrs::fill(Color c) { std::fill(px_.begin(), px_.end(), c); }

void CoreSvrs::grdnt(Color c1, Color c2) {
  const auto channel = [](uint8_t a, uint8_t b, double t) {
    // The difference is signed, so a channel can fall as well as rise: 200 to 100 at t = 0.5 gives
    // 150.
    const int32_t v = a + static_cast<int32_t>(std::trunc((static_cast<int32_t>(b) - a) * t));
    return static_cast<uint8_t>(v & 255);
  };
  for (int32_t r = 0; r < height_; ++r) {
    // Dividing by height_ - 1 makes the last row exactly c2; a single row takes c1 and avoids a
    // division by zero.
    const double t = height_ > 1 ? static_cast<double>(r) / (height_ - 1) : 0.0;
    const Color c{channel(c1.red, c2.red, t), channel(c1.green, c2.green, t), channel(c1.blue, c2.blue, t),
                   channel(c1.alpha, c2.alpha, t)};
    std::fill_n(px_.begin() + static_cast<std::ptrdiff_t>(r) * width_, width_, c);
  }
}

void CoreSvrs::drwrn(tvgui::DrawContext& context, const tvgui::Rect& dest, const tvgui::Point& offset) const {
  int32_t left, top, ox, oy, cols, rows;
  if (!span(dest.left, left) || !span(dest.top, top) || !span(offset.x, ox) || !span(offset.y, oy) ||
      !span(dest.right - dest.left, cols) || !span(dest.bottom - dest.top, rows))
    return;
  context.saveGlobalState();
  context.setLineWidth(1.0);
  context.setDrawMode(tvgui::kAliasing);
  for (int32_t y = oy; y < oy + rows; ++y) {
    const double row = static_cast<double>(top) + (y - oy);
    int32_t start = ox;
    for (int32_t x = ox; x < ox + cols; ++x) {
      const Color c = getpx(x, y);
      // Equal neighbours share one line: a row A A B at left 10 becomes a line from 10 to 12 and
      // one from 12 to 13. The last column always ends its run.
      if (x + 1 < ox + cols && c == getpx(x + 1, y)) continue;
      context.setFrameColor(c);
      context.drawLine({static_cast<double>(left) + (start - ox), row}, {static_cast<double>(left) + (x - ox) + 1, row});
      start = x + 1;
    }
  }
  context.restoreGlobalState();
}
