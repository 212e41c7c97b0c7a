/*
 * Turns mouse drags and wheel turns into value changes on a knob. A press records the mode,
 * pointer position, angle and value, moves work from that state, and the release closes the edit
 * the press opened.
 */
#include "engine/editor/gui/CAnimKnob.h"

#include <atomic>
#include <cmath>

namespace tvgui {
namespace {
std::atomic<int32_t> knobMode{CAnimKnob::kLinearMode};
}  // namespace

bool CAnimKnob::setKnobMode(int32_t mode) {
  if (mode != kCircularMode && mode != kRelativCircularMode && mode != kLinearMode) return false;
  knobMode.store(mode);
  return true;
}

int32_t CAnimKnob::getKnobMode() { return knobMode.load(); }

bool CAnimKnob::angleAt(const CPoint& where, double& degrees) const {
  const double dx = where.x - (size_.left + size_.right) / 2.0;
  const double dy = where.y - (size_.top + size_.bottom) / 2.0;
  if (!(dx * dx + dy * dy >= 0.25)) return false;  // also a point that is not a number
  degrees = std::atan2(dx, -dy) * (180.0 / M_PI);
  return true;
}

// With half at 135, straight up (0 degrees) gives 0.5 and 90 degrees gives 225 / 270, about 0.83.
// In the bottom gap the current value picks the end, so crossing the gap does not flip the knob
// between 0 and 1.
double CAnimKnob::circular(double degrees) const {
  const double half = kSweep / 2.0;
  if (degrees < -half || degrees > half) return value_ >= 0.5 ? 1.0 : 0.0;
  return (degrees + half) / kSweep;
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  // The reset brackets its own edit, so no drag starts and no release is needed to end one.
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  dragging_ = true;
  mode_ = getKnobMode();
  start_ = where;
  hasAngle_ = angleAt(where, lastAngle_);
  beginEdit();
  if (mode_ == kCircularMode && hasAngle_ && fineScale(buttons) == 1.0) change(circular(lastAngle_));
  startValue_ = value_;
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if (!dragging_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  const double scale = fineScale(buttons);
  if (mode_ == kLinearMode) {
    // Measured from the press, not the last move: 50 pixels up from 0.3 gives 0.55, or 0.325 with
    // the fine modifier.
    change(startValue_ + (start_.y - where.y) / kDragRange * scale);
    return kMouseEventHandled;
  }
  double angle = 0.0;
  if (!angleAt(where, angle)) return kMouseEventHandled;
  if (mode_ == kCircularMode && scale == 1.0) {
    change(circular(angle));
  } else if (hasAngle_) {
    // The turn since the last move, the short way round.
    double turn = angle - lastAngle_;
    // Going from 170 to -170 degrees reads as -340 and becomes +20, so passing straight down does
    // not spin the value back.
    if (turn > 180.0) turn -= 360.0;
    if (turn <= -180.0) turn += 360.0;
    change(value_ + turn / kSweep * scale);
  }
  // Kept after absolute jumps too, so pressing the fine modifier mid-drag continues from the
  // current angle.
  hasAngle_ = true;
  lastAngle_ = angle;
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint&, const int32_t&) {
  if (!dragging_) return kMouseEventNotHandled;
  dragging_ = false;
  endEdit();
  return kMouseEventHandled;
}

bool CAnimKnob::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const int32_t& buttons) {
  // An infinite distance would throw the value to one end, and NaN would set it to 0.
  if (!std::isfinite(distance)) return false;
  beginEdit();
  change(value_ + distance * wheelinc_ * fineScale(buttons));
  endEdit();
  return true;
}

}  // namespace tvgui
