#pragma once
// PushButton: value 1 while the left button is held on it (0 when the
// pointer leaves it, 1 again when it returns), 0 at release. The bitmap
// holds two stacked images: up above, down below.
#include "engine/editor/gui/Control.h"

namespace tvgui {

class PushButton : public Control {
 public:
  PushButton(const Rect& size, ControlListener* listener, int32_t tag, double frameHeight, Bitmap* bitmap,
              const Point& offset = Point());
  void draw(DrawContext& context) override;
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  MouseResult onMouseMoved(Point& where, const int32_t& buttons) override;
  MouseResult onMouseUp(Point& where, const int32_t& buttons) override;

 private:
  double height_;
  bool held_ = false;
};

}  // namespace tvgui
