#pragma once
// StripView: shows one frame of a strip of equal frames stacked
// vertically: frame = trunc(value x (frames - 1) + 0.5), taken from the
// bitmap at the background offset plus frame x frame height.
#include <cstdint>

#include "engine/editor/gui/Control.h"

namespace tvgui {

class StripView : public Control {
 public:
  StripView(const Rect& size, ControlListener* listener, int32_t tag, int32_t frames, double frameHeight,
               Bitmap* strip, const Point& offset = Point());
  void draw(DrawContext& context) override;
  int32_t getNumFrames() const { return frames_; }
  double getFrameHeight() const { return height_; }
  // frameOf: the frame shown for a value.
  static int32_t frameOf(double value, int32_t frames);
  // drawFrame: the frame of `value` of a strip into `dest`.
  static void drawFrame(DrawContext& context, Bitmap* strip, const Rect& dest, const Point& offset, double value,
                        int32_t frames, double frameHeight);

 protected:
  int32_t frames_;
  double height_;
};

}  // namespace tvgui
