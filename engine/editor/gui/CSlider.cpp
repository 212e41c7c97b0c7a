/*
 * Maps a value to a handle position and mouse input back to a value. A press picks the behaviour
 * by mode: jump to the pointer, ramp towards it, or drag from where the handle is. Moves then
 * either ramp on or add the distance from the press to the starting value, until the release ends
 * the edit.
 */
#include "engine/editor/gui/CSlider.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/editor/gui/CBitmap.h"

namespace tvgui {
namespace {
// Shared by the sliders whose own mode is kUseGlobal.
std::atomic<int32_t> globalMode{CSlider::kFreeClickMode};
}  // namespace

CSlider::CSlider(const CRect& size, IControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos,
                 CBitmap* handle, CBitmap* background, const CPoint& offset, int32_t style)
    : CControl(size, listener, tag, background), handle_(handle), min_(minPos), max_(maxPos), style_(style) {
  setBackOffset(offset);
  // The slider holds a reference to the handle bitmap until its destructor.
  if (handle_ != nullptr) handle_->remember();
}

CSlider::~CSlider() {
  if (handle_ != nullptr) handle_->forget();
}

// kUseGlobal can't be the global mode itself, as mode() would then have no real mode to return.
void CSlider::setGlobalMode(int32_t m) { globalMode.store(m == kUseGlobal ? kFreeClickMode : m); }
int32_t CSlider::getGlobalMode() { return globalMode.load(); }
int32_t CSlider::mode() const { return mode_ == kUseGlobal ? getGlobalMode() : mode_; }

double CSlider::handleLength() const {
  if (handle_ == nullptr) return 0.0;
  return horizontal() ? handle_->getWidth() : handle_->getHeight();
}

// An empty range counts as 1, because valueAt() and the drag divide by it.
double CSlider::travel() const { return max_ != min_ ? static_cast<double>(max_ - min_) : 1.0; }

CRect CSlider::handleRect() const {
  const double v = inverted() ? 1.0 - value_ : value_.load();
  // Inverted with min_ 10, max_ 110 and value 0.25, v is 0.75 and the handle starts at 85.
  const double at = min_ + v * (max_ - min_);
  const double w = handle_ != nullptr ? handle_->getWidth() : 0.0, h = handle_ != nullptr ? handle_->getHeight() : 0.0;
  if (horizontal()) return CRect(CPoint(size_.left + at, size_.top), w, h);
  return CRect(CPoint(size_.left, size_.top + at), w, h);
}

void CSlider::draw(CDrawContext& context) {
  CView::draw(context);
  if (handle_ != nullptr) handle_->draw(context, handleRect());
  setDirty(false);
}

double CSlider::valueAt(const CPoint& p) const {
  // The reverse of handleRect(), with the handle's middle under the pointer: for that slider and a
  // 20 long handle, position 95 gives 0.75, inverted 0.25. Points past the ends give values
  // outside 0..1.
  const double v = (along(p) - handleLength() / 2 - min_) / travel();
  return inverted() ? 1.0 - v : v;
}

void CSlider::ramp(const CPoint& p) {
  const double target = std::clamp(valueAt(p), 0.0, 1.0);
  const double step = kRampStep * fine_;
  // The last step lands on the target instead of swinging around it: by steps of 0.1, 0.3 goes to
  // 0.4, 0.5 and then a target of 0.55.
  change(std::fabs(target - value_) <= step ? target : value_ + (target > value_ ? step : -step));
}

CMouseEventResult CSlider::onMouseDown(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  fine_ = fineScale(buttons);
  // Tested before change() can move the handle under the pointer.
  const bool onHandle = handleRect().pointInside(where);
  const int32_t m = mode();
  if (m == kTouchMode && !onHandle) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  beginEdit();
  dragging_ = true;
  ramping_ = m == kRampMode && !onHandle;
  if (m == kFreeClickMode) change(valueAt(where));
  if (ramping_) ramp(where);
  // Recorded after a jump or ramp step, so the drag goes on from the new value.
  startAlong_ = along(where);
  startValue_ = value_;
  return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if (!dragging_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (ramping_) {
    ramp(where);
    return kMouseEventHandled;
  }
  // Measured from the press, not the last move, so rounding doesn't add up. With travel 100 and
  // fine_ 0.1, 20 pixels change the value by 0.02.
  const double d = (along(where) - startAlong_) / travel() * fine_;
  change(startValue_ + (inverted() ? -d : d));
  return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseUp(CPoint&, const int32_t&) {
  if (!dragging_) return kMouseEventNotHandled;
  dragging_ = ramping_ = false;
  endEdit();
  return kMouseEventHandled;
}

bool CSlider::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const int32_t& buttons) {
  // An infinite or NaN distance would spoil the value.
  if (!std::isfinite(distance)) return false;
  // A wheel turn has no release, so it is a complete edit by itself.
  beginEdit();
  change(value_ + distance * wheelinc_ * fineScale(buttons));
  endEdit();
  return true;
}

}  // namespace tvgui
