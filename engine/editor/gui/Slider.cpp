/*
 * Converts between a value of 0 to 1 and a handle position in pixels, and lets the mouse drive
 * that value. A press picks the behaviour from the slider's own mode or the shared global one,
 * opens an edit and records where the drag began; moves work from that record, or ramp again,
 * until the release closes the edit. A wheel turn is a complete edit of its own.
 */
#include "engine/editor/gui/Slider.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/editor/gui/Bitmap.h"

namespace tvgui {
namespace {
std::atomic<int32_t> globalMode{Slider::kFreeClickMode};
}  // namespace

Slider::Slider(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos,
                 Bitmap* handle, Bitmap* background, const Point& offset, int32_t style)
    : Control(size, listener, tag, background), handle_(handle), min_(minPos), max_(maxPos), style_(style) {
  setBackOffset(offset);
  if (handle_ != nullptr) handle_->remember();
}

Slider::~Slider() {
  if (handle_ != nullptr) handle_->forget();
}

// Storing kUseGlobal here would leave `mode` with no real mode to resolve to, so free click takes
// its place.
void Slider::setGlobalMode(int32_t m) { globalMode.store(m == kUseGlobal ? kFreeClickMode : m); }
int32_t Slider::getGlobalMode() { return globalMode.load(); }
int32_t Slider::mode() const { return mode_ == kUseGlobal ? getGlobalMode() : mode_; }

double Slider::handleLength() const {
  if (handle_ == nullptr) return 0.0;
  return horizontal() ? handle_->getWidth() : handle_->getHeight();
}

// Equal ends give 1, since the result is used as a divisor.
double Slider::travel() const { return max_ != min_ ? static_cast<double>(max_ - min_) : 1.0; }

// With positions 10 to 110, value 0.25 puts the leading edge at 35, or at 85 when inverted.
Rect Slider::handleRect() const {
  const double v = inverted() ? 1.0 - value_ : value_.load();
  const double at = min_ + v * (max_ - min_);
  const double w = handle_ != nullptr ? handle_->getWidth() : 0.0, h = handle_ != nullptr ? handle_->getHeight() : 0.0;
  if (horizontal()) return Rect(Point(size_.left + at, size_.top), w, h);
  return Rect(Point(size_.left, size_.top + at), w, h);
}

void Slider::draw(DrawContext& context) {
  View::draw(context);
  if (handle_ != nullptr) handle_->draw(context, handleRect());
  setDirty(false);
}

// Half the handle is taken off so that its centre meets the pointer: for positions 10 to 110 and a
// 20 pixel handle, a pointer at 70 gives (70 - 10 - 10) / 100 = 0.5. The result may lie outside 0
// to 1.
double Slider::valueAt(const Point& p) const {
  const double v = (along(p) - handleLength() / 2 - min_) / travel();
  return inverted() ? 1.0 - v : v;
}

void Slider::ramp(const Point& p) {
  const double target = std::clamp(valueAt(p), 0.0, 1.0);
  const double step = kRampStep * fine_;
  // The last step lands on the target instead of passing it: from 0.35 toward 0.6 at full step,
  // the value goes 0.45, 0.55, 0.6.
  change(std::fabs(target - value_) <= step ? target : value_ + (target > value_ ? step : -step));
}

MouseResult Slider::onMouseDown(Point& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  fine_ = fineScale(buttons);
  const bool onHandle = handleRect().pointInside(where);
  const int32_t m = mode();
  if (m == kTouchMode && !onHandle) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  beginEdit();
  dragging_ = true;
  ramping_ = m == kRampMode && !onHandle;
  if (m == kFreeClickMode) change(valueAt(where));
  if (ramping_) ramp(where);
  // Read after any jump or ramp step, so a drag continues from the value the press produced.
  startAlong_ = along(where);
  startValue_ = value_;
  return kMouseEventHandled;
}

MouseResult Slider::onMouseMoved(Point& where, const int32_t& buttons) {
  if (!dragging_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (ramping_) {
    ramp(where);
    return kMouseEventHandled;
  }
  // Measured from the press, not from the previous move, so rounding does not build up over a long
  // drag.
  const double d = (along(where) - startAlong_) / travel() * fine_;
  change(startValue_ + (inverted() ? -d : d));
  return kMouseEventHandled;
}

MouseResult Slider::onMouseUp(Point&, const int32_t&) {
  if (!dragging_) return kMouseEventNotHandled;
  dragging_ = ramping_ = false;
  endEdit();
  return kMouseEventHandled;
}

bool Slider::onWheel(const Point&, const WheelAxis&, const float& distance, const int32_t& buttons) {
  if (!std::isfinite(distance)) return false;
  beginEdit();
  change(value_ + distance * wheelinc_ * fineScale(buttons));
  endEdit();
  return true;
}

}  // namespace tvgui
