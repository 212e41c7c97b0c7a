#pragma once
// Slider: a handle bitmap moving over a background along one axis. The
// handle's leading edge (left, or top) travels from the minimum position to
// the maximum position (pixels from the view's leading edge); with kLeft or
// kTop value 0 is at the minimum, with kRight or kBottom at the maximum.
//
// Modes (what a click does):
//   kTouchMode          only a click on the handle grabs it; the drag moves
//                       it by the pointer's travel
//   kRelativeTouchMode  a click anywhere grabs it where it is; the drag moves
//                       it by the pointer's travel
//   kFreeClickMode      the handle's centre jumps to the click and follows
//                       the pointer
//   kRampMode           a click beside the handle moves it toward the click
//                       by the ramp step at the click and at every move
//                       while held; a click on it grabs it as in touch mode
//   kUseGlobal          the mode set with setGlobalMode (free click unless set)
#include <cstdint>

#include "engine/editor/gui/Control.h"

namespace tvgui {

class Slider : public Control {
 public:
  // Styles.
  static constexpr int32_t kHorizontal = 1 << 0;
  static constexpr int32_t kVertical = 1 << 1;
  static constexpr int32_t kLeft = 1 << 2;
  static constexpr int32_t kRight = 1 << 3;
  static constexpr int32_t kTop = 1 << 4;
  static constexpr int32_t kBottom = 1 << 5;
  // Modes.
  enum Mode : int32_t { kTouchMode = 0, kRelativeTouchMode = 1, kFreeClickMode = 2, kRampMode = 3, kUseGlobal = 4 };
  // Value a ramp moves per step.
  static constexpr double kRampStep = 0.1;

  Slider(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos, Bitmap* handle,
          Bitmap* background, const Point& offset, int32_t style);
  ~Slider() override;

  void setMode(int32_t m) { mode_ = m; }
  int32_t getMode() const { return mode_; }
  static void setGlobalMode(int32_t m);
  static int32_t getGlobalMode();
  int32_t getStyle() const { return style_; }
  // handleRect: where the handle is drawn for the current value.
  Rect handleRect() const;

  void draw(DrawContext& context) override;
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  MouseResult onMouseMoved(Point& where, const int32_t& buttons) override;
  MouseResult onMouseUp(Point& where, const int32_t& buttons) override;
  bool onWheel(const Point& where, const WheelAxis& axis, const float& distance, const int32_t& buttons) override;

 private:
  bool horizontal() const { return (style_ & kHorizontal) != 0; }
  bool inverted() const { return (style_ & (kRight | kBottom)) != 0; }
  int32_t mode() const;
  double along(const Point& p) const { return horizontal() ? p.x - size_.left : p.y - size_.top; }
  double handleLength() const;
  double travel() const;
  // valueAt: the value that puts the handle's centre at the pointer.
  double valueAt(const Point& p) const;
  void ramp(const Point& p);

  Bitmap* handle_;
  int32_t min_;
  int32_t max_;
  int32_t style_;
  int32_t mode_ = kUseGlobal;
  bool dragging_ = false;
  bool ramping_ = false;
  double startAlong_ = 0.0;
  double startValue_ = 0.0;
  double fine_ = 1.0;
};

// HSlider / VSlider: the two orientations.
class HSlider : public Slider {
 public:
  HSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos,
                    Bitmap* handle, Bitmap* background, const Point& offset = Point(), int32_t style = kLeft)
      : Slider(size, listener, tag, minPos, maxPos, handle, background, offset, style | kHorizontal) {}
};

class VSlider : public Slider {
 public:
  VSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos,
                  Bitmap* handle, Bitmap* background, const Point& offset = Point(), int32_t style = kBottom)
      : Slider(size, listener, tag, minPos, maxPos, handle, background, offset, style | kVertical) {}
};

}  // namespace tvgui
