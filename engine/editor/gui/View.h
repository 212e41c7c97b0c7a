#pragma once
// View: a rectangle of the frame (frame coordinates) that draws itself and
// may take mouse, wheel and key events. Invalidation only marks the view
// dirty (any thread may do that); the frame's idle on the UI thread collects
// dirty views and redraws their areas.
#include <atomic>

#include "engine/editor/gui/RefObject.h"
#include "engine/editor/gui/GuiTypes.h"

namespace tvgui {

class Bitmap;
class DrawContext;
class Frame;

class View : public RefObject {
 public:
  explicit View(const Rect& size) : size_(size) {}
  ~View() override;

  const Rect& getViewSize() const { return size_; }
  // setViewSize: moves or resizes the view; with `invalidate` the old and the
  // new area are redrawn.
  virtual void setViewSize(const Rect& r, bool invalidate = true);
  bool getMouseEnabled() const { return mouse_; }
  void setMouseEnabled(bool on) { mouse_ = on; }
  bool isVisible() const { return visible_; }
  // setVisible: shows or hides the view (its area is redrawn on a change);
  // views may add to it.
  virtual void setVisible(bool on);
  bool isDirty() const { return dirty_.load(std::memory_order_acquire); }
  void setDirty(bool on = true) { dirty_.store(on, std::memory_order_release); }
  void invalid() { setDirty(true); }
  // setBackground: the bitmap drawn at the view's top-left (remembered while
  // set); null removes it.
  void setBackground(Bitmap* b);
  Bitmap* getBackground() const { return background_; }
  // setBackOffset: where in the background bitmap the view's area starts.
  void setBackOffset(const Point& p) { backoffset_ = p; }
  const Point& getBackOffset() const { return backoffset_; }

  // draw: the background bitmap; views override to draw more.
  virtual void draw(DrawContext& context);
  virtual MouseResult onMouseDown(Point& where, const int32_t& buttons);
  virtual MouseResult onMouseUp(Point& where, const int32_t& buttons);
  virtual MouseResult onMouseMoved(Point& where, const int32_t& buttons);
  virtual bool onWheel(const Point& where, const WheelAxis& axis, const float& distance, const int32_t& buttons);
  // onKeyDown: 1 when the key was used, -1 when not.
  virtual int32_t onKeyDown(VstKeyCode& key);
  virtual void takeFocus() {}
  virtual void looseFocus() {}
  virtual bool hitTest(const Point& where) const { return size_.pointInside(where); }

  // The frame the view belongs to (set by the container it is added to).
  Frame* getFrame() const { return frame_; }
  virtual void attached(Frame* frame) { frame_ = frame; }
  virtual void removed() { frame_ = nullptr; }
  // isContainer: the view holds other views.
  virtual bool isContainer() const { return false; }

 protected:
  Rect size_;
  bool mouse_ = true;
  bool visible_ = true;
  std::atomic<bool> dirty_{false};
  Bitmap* background_ = nullptr;
  Point backoffset_;
  Frame* frame_ = nullptr;
};

}  // namespace tvgui
