/*
 * Shows one picture of a vertical strip, chosen by the control's value, by shifting the offset at
 * which the bitmap is read.
 */
#include "engine/editor/gui/StripView.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/Bitmap.h"

namespace tvgui {

StripView::StripView(const Rect& size, ControlListener* listener, int32_t tag, int32_t frames,
                           double frameHeight, Bitmap* strip, const Point& offset)
    : Control(size, listener, tag, strip), frames_(std::max(1, frames)), height_(frameHeight) {
  setBackOffset(offset);
}

int32_t StripView::frameOf(double value, int32_t frames) {
  // Adding 0.5 before truncating rounds to the nearest frame: with 5 frames, 0.4 gives 1.6 + 0.5 =
  // 2.1, so frame 2, and 1.0 gives 4.5, so frame 4.
  return static_cast<int32_t>(std::trunc(value * (std::max(1, frames) - 1) + 0.5));
}

void StripView::drawFrame(DrawContext& context, Bitmap* strip, const Rect& dest, const Point& offset,
                             double value, int32_t frames, double frameHeight) {
  if (strip == nullptr) return;
  strip->draw(context, dest, Point(offset.x, offset.y + frameOf(value, frames) * frameHeight));
}

void StripView::draw(DrawContext& context) {
  drawFrame(context, background_, size_, backoffset_, value_, frames_, height_);
  setDirty(false);
}

}  // namespace tvgui
