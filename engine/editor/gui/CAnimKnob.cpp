#include "engine/editor/gui/CAnimKnob.h"

#include <cmath>

namespace tvgui {

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  dragging_ = true;
  start_ = where;
  startValue_ = value_;
  beginEdit();
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if (!dragging_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  const double scale = (buttons & kZoomModifier) != 0 ? kFineFactor : 1.0;
  change(startValue_ + (start_.y - where.y) / kDragRange * scale);
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint&, const int32_t&) {
  if (!dragging_) return kMouseEventNotHandled;
  dragging_ = false;
  endEdit();
  return kMouseEventHandled;
}

bool CAnimKnob::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const int32_t& buttons) {
  if (!std::isfinite(distance)) return false;
  const double scale = (buttons & kZoomModifier) != 0 ? kFineFactor : 1.0;
  beginEdit();
  change(value_ + distance * wheelinc_ * scale);
  endEdit();
  return true;
}

}  // namespace tvgui
