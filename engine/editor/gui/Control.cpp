/*
 * Keeps a control's value within 0 to 1 and tells its listener about edits. Inside the frame's
 * guarded section the notifications are queued, and the frame calls the same methods again after
 * the section, when they reach the listener. The value itself changes at once.
 */
#include "engine/editor/gui/Control.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/Frame.h"

namespace tvgui {
namespace {
// std::clamp lets NaN through, so NaN is turned into 0 first.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
std::atomic<int32_t> defaultModifier{kControl};
std::atomic<int32_t> zoomModifier{kShift};
}  // namespace

void Control::setDefaultValueModifier(int32_t keys) { defaultModifier.store(keys & kModifierKeys); }
int32_t Control::getDefaultValueModifier() { return defaultModifier.load(); }
void Control::setZoomModifier(int32_t keys) { zoomModifier.store(keys & kModifierKeys); }
int32_t Control::getZoomModifier() { return zoomModifier.load(); }

Control::Control(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background)
    : View(size), tag_(tag), listener_(listener) {
  setBackground(background);
}

void Control::setValue(double v) {
  const double u = unit(v);
  if (u == value_) return;
  value_ = u;
  setDirty(true);
}

void Control::setDefaultValue(double v) { default_ = unit(v); }

void Control::valueChanged() {
  // A queued call carries no value: after changes to 0.2 and then 0.5 in one event, both calls
  // find 0.5.
  if (frame_ != nullptr && frame_->defer(this, Frame::Deferred::kValueChanged)) return;
  if (listener_ != nullptr) listener_->valueChanged(this);
}

void Control::beginEdit() {
  if (frame_ != nullptr && frame_->defer(this, Frame::Deferred::kBeginEdit)) return;
  ++editing_;
  if (listener_ != nullptr) listener_->controlBeginEdit(this);
}

void Control::endEdit() {
  if (frame_ != nullptr && frame_->defer(this, Frame::Deferred::kEndEdit)) return;
  if (editing_ > 0) --editing_;
  if (listener_ != nullptr) listener_->controlEndEdit(this);
}

// Needs the left button and at least one of the modifier's keys; true even when the value already
// was the default.
bool Control::checkDefaultValue(int32_t buttons) {
  if ((buttons & kLButton) == 0 || (buttons & getDefaultValueModifier()) == 0) return false;
  beginEdit();
  change(default_);
  endEdit();
  return true;
}

void Control::change(double v) {
  const double before = value_;
  setValue(v);
  // Compared after clamping: from 1.0, a change to 1.3 stays at 1.0 and notifies nobody.
  if (value_ != before) valueChanged();
}

}  // namespace tvgui
