/*
 * Supplies the default view: it draws its background bitmap, declines input and reports changed
 * areas. Small changes set the dirty mark, while areas the mark can't describe go straight to the
 * frame.
 */
#include "engine/editor/gui/View.h"

#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/DrawContext.h"
#include "engine/editor/gui/Frame.h"

namespace tvgui {

View::~View() { setBackground(nullptr); }

void View::setViewSize(const Rect& r, bool invalidate) {
  // The old area must be reported before size_ changes, since the dirty mark stands for the new
  // one.
  if (invalidate && frame_ != nullptr) frame_->invalidRect(size_);
  size_ = r;
  if (invalidate) setDirty(true);
}

void View::setVisible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  // Sent directly because collectDirty adds no area for a hidden view.
  if (frame_ != nullptr) frame_->invalidRect(size_);
}

void View::setBackground(Bitmap* b) {
  // Setting the same bitmap again must not take a second reference.
  if (b == background_) return;
  if (b != nullptr) b->remember();
  if (background_ != nullptr) background_->forget();
  background_ = b;
  setDirty(true);
}

void View::draw(DrawContext& context) {
  if (background_ != nullptr) background_->draw(context, size_, backoffset_);
  setDirty(false);
}

MouseResult View::onMouseDown(Point&, const int32_t&) { return kMouseEventNotImplemented; }
MouseResult View::onMouseUp(Point&, const int32_t&) { return kMouseEventNotImplemented; }
MouseResult View::onMouseMoved(Point&, const int32_t&) { return kMouseEventNotImplemented; }
bool View::onWheel(const Point&, const WheelAxis&, const float&, const int32_t&) { return false; }
int32_t View::onKeyDown(VstKeyCode&) { return -1; }

}  // namespace tvgui
