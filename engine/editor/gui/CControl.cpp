/*
 * Keeps a control's value within range and reports user changes to its listener. User input goes
 * through change, between beginEdit and endEdit, while a bare setValue only marks the control
 * dirty and tells the listener nothing. Each notification is first offered to the frame, which may
 * defer it.
 */
#include "engine/editor/gui/CControl.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/CFrame.h"

namespace tvgui {
namespace {
// NaN is tested first because std::clamp would pass it through.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
std::atomic<int32_t> defaultModifier{kControl};
std::atomic<int32_t> zoomModifier{kShift};
}  // namespace

void CControl::setDefaultValueModifier(int32_t keys) { defaultModifier.store(keys & kModifierKeys); }
int32_t CControl::getDefaultValueModifier() { return defaultModifier.load(); }
void CControl::setZoomModifier(int32_t keys) { zoomModifier.store(keys & kModifierKeys); }
int32_t CControl::getZoomModifier() { return zoomModifier.load(); }

CControl::CControl(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), tag_(tag), listener_(listener) {
  setBackground(background);
}

void CControl::setValue(double v) {
  const double u = unit(v);
  if (u == value_) return;
  value_ = u;
  setDirty(true);
}

void CControl::setDefaultValue(double v) { default_ = unit(v); }

void CControl::valueChanged() {
  if (frame_ != nullptr && frame_->defer(this, CFrame::Deferred::kValueChanged)) return;
  if (listener_ != nullptr) listener_->valueChanged(this);
}

void CControl::beginEdit() {
  // A deferred call returns before the count or the listener is touched, so both change together.
  if (frame_ != nullptr && frame_->defer(this, CFrame::Deferred::kBeginEdit)) return;
  ++editing_;
  if (listener_ != nullptr) listener_->controlBeginEdit(this);
}

void CControl::endEdit() {
  if (frame_ != nullptr && frame_->defer(this, CFrame::Deferred::kEndEdit)) return;
  // An unmatched end leaves the count at zero rather than negative, though the listener is still
  // told.
  if (editing_ > 0) --editing_;
  if (listener_ != nullptr) listener_->controlEndEdit(this);
}

bool CControl::checkDefaultValue(int32_t buttons) {
  if ((buttons & kLButton) == 0 || (buttons & getDefaultValueModifier()) == 0) return false;
  beginEdit();
  change(default_);
  endEdit();
  return true;
}

void CControl::change(double v) {
  const double before = value_;
  setValue(v);
  // Compares the stored value after clamping: at 1.0, a change to 1.2 stays 1.0 and sends nothing.
  if (value_ != before) valueChanged();
}

}  // namespace tvgui
