/*
 * Turns a press, drag and release into one edit of a value that is 1 or 0. held_ links the three
 * handlers: moves and releases without a press are passed over.
 */
#include "engine/editor/gui/CKickButton.h"

#include "engine/editor/gui/CBitmap.h"

namespace tvgui {

CKickButton::CKickButton(const CRect& size, IControlListener* listener, int32_t tag, double frameHeight, CBitmap* bitmap,
                         const CPoint& offset)
    : CControl(size, listener, tag, bitmap), height_(frameHeight) {
  setBackOffset(offset);
}

void CKickButton::draw(CDrawContext& context) {
  // With backoffset_.y 5 and height_ 20, value 0 draws from row 5 and value 1 from row 25.
  if (background_ != nullptr)
    background_->draw(context, size_, CPoint(backoffset_.x, backoffset_.y + (value_ > 0.5 ? height_ : 0.0)));
  setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint&, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  held_ = true;
  beginEdit();
  change(1.0);
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if (!held_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  // Leaving the button sets 0 but keeps the edit open until the release.
  change(hitTest(where) ? 1.0 : 0.0);
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint&, const int32_t&) {
  if (!held_) return kMouseEventNotHandled;
  held_ = false;
  // The value drops to 0 before endEdit(), so the edit that began at the press includes it.
  change(0.0);
  endEdit();
  return kMouseEventHandled;
}

}  // namespace tvgui
