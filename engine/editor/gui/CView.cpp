/*
 * Gives views their default behaviour: a background bitmap, redraw requests and input handlers
 * that decline. Changes reach the screen through a dirty mark or straight through the frame's
 * invalidRect().
 */
#include "engine/editor/gui/CView.h"

#include "engine/editor/gui/CBitmap.h"
#include "engine/editor/gui/CDrawContext.h"
#include "engine/editor/gui/CFrame.h"

namespace tvgui {

CView::~CView() { setBackground(nullptr); }

void CView::setViewSize(const CRect& r, bool invalidate) {
  // The old place is invalidated before size_ is overwritten; the dirty mark below covers the new
  // one.
  if (invalidate && frame_ != nullptr) frame_->invalidRect(size_);
  size_ = r;
  if (invalidate) setDirty(true);
}

void CView::setVisible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  // A dirty mark wouldn't do when hiding, as collectDirty() adds no area for an invisible view.
  if (frame_ != nullptr) frame_->invalidRect(size_);
}

void CView::setBackground(CBitmap* b) {
  if (b == background_) return;
  if (b != nullptr) b->remember();
  if (background_ != nullptr) background_->forget();
  background_ = b;
  setDirty(true);
}

void CView::draw(CDrawContext& context) {
  if (background_ != nullptr) background_->draw(context, size_, backoffset_);
  setDirty(false);
}

// This answer makes the container try the next view below.
CMouseEventResult CView::onMouseDown(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const int32_t&) { return false; }
int32_t CView::onKeyDown(VstKeyCode&) { return -1; }

}  // namespace tvgui
