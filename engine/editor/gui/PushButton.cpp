/*
 * Follows a left press through moves and release as one edit: the press sets `held_` and opens the
 * edit, moves switch the value by whether the pointer is on the button, and the release returns it
 * to 0 before closing the edit.
 */
#include "engine/editor/gui/PushButton.h"

#include "engine/editor/gui/Bitmap.h"

namespace tvgui {

PushButton::PushButton(const Rect& size, ControlListener* listener, int32_t tag, double frameHeight, Bitmap* bitmap,
                         const Point& offset)
    : Control(size, listener, tag, bitmap), height_(frameHeight) {
  setBackOffset(offset);
}

void PushButton::draw(DrawContext& context) {
  // With a frame height of 20 and no offset, value 1 draws from y = 20, the lower image.
  if (background_ != nullptr)
    background_->draw(context, size_, Point(backoffset_.x, backoffset_.y + (value_ > 0.5 ? height_ : 0.0)));
  setDirty(false);
}

MouseResult PushButton::onMouseDown(Point&, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  held_ = true;
  beginEdit();
  change(1.0);
  return kMouseEventHandled;
}

MouseResult PushButton::onMouseMoved(Point& where, const int32_t& buttons) {
  if (!held_ || (buttons & kLButton) == 0) return kMouseEventNotHandled;
  change(hitTest(where) ? 1.0 : 0.0);
  return kMouseEventHandled;
}

MouseResult PushButton::onMouseUp(Point&, const int32_t&) {
  if (!held_) return kMouseEventNotHandled;
  held_ = false;
  change(0.0);
  endEdit();
  return kMouseEventHandled;
}

}  // namespace tvgui
