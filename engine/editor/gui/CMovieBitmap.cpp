/*
 * Shows a value as one picture out of a vertical strip of equally high frames. draw() hands the
 * control's state to drawFrame(), which works from its arguments alone.
 */
#include "engine/editor/gui/CMovieBitmap.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/CBitmap.h"

namespace tvgui {

CMovieBitmap::CMovieBitmap(const CRect& size, IControlListener* listener, int32_t tag, int32_t frames,
                           double frameHeight, CBitmap* strip, const CPoint& offset)
    : CControl(size, listener, tag, strip), frames_(std::max(1, frames)), height_(frameHeight) {
  setBackOffset(offset);
}

int32_t CMovieBitmap::frameOf(double value, int32_t frames) {
  // Rounds to the nearest frame: with 5 frames, 0.6 gives 2.9 and so frame 2, and 1.0 gives frame
  // 4. Nothing is clamped, so value must be in 0..1.
  return static_cast<int32_t>(std::trunc(value * (std::max(1, frames) - 1) + 0.5));
}

void CMovieBitmap::drawFrame(CDrawContext& context, CBitmap* strip, const CRect& dest, const CPoint& offset,
                             double value, int32_t frames, double frameHeight) {
  if (strip == nullptr) return;
  strip->draw(context, dest, CPoint(offset.x, offset.y + frameOf(value, frames) * frameHeight));
}

void CMovieBitmap::draw(CDrawContext& context) {
  drawFrame(context, background_, size_, backoffset_, value_, frames_, height_);
  setDirty(false);
}

}  // namespace tvgui
