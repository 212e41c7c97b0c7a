/*
 * Draws a list of child views from back to front and offers input from front to back. A child that
 * answers a press with kMouseEventHandled is kept in mousedown_ and gets the moves and the
 * release, wherever the pointer is. Dirty marks are gathered up through nested containers, and
 * drawing goes down through them with a shrinking clip. Parent and children share one coordinate
 * system.
 */
#include "engine/editor/gui/CViewContainer.h"

#include <algorithm>

#include "engine/editor/gui/CDrawContext.h"
#include "engine/editor/gui/CFrame.h"

namespace tvgui {

CViewContainer::~CViewContainer() { removeAll(true); }

bool CViewContainer::addView(CView* view, CView* before) {
  if (view == nullptr) return false;
  auto at = std::find(views_.begin(), views_.end(), before);
  // A `before` that isn't a child leaves at at the end, so the view is appended.
  views_.insert(before != nullptr ? at : views_.end(), view);
  // frame_ may still be null here; attached() passes the frame on once the container gets one.
  view->attached(frame_);
  view->setDirty(true);
  return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
  auto at = std::find(views_.begin(), views_.end(), view);
  if (at == views_.end()) return false;
  views_.erase(at);
  // Otherwise the next move or release would go to a view that may be deleted.
  if (mousedown_ == view) mousedown_ = nullptr;
  if (frame_ != nullptr) {
    // The frame needs the view's area and pointer, so it is told before forget(), which may delete
    // the view.
    frame_->invalidRect(view->getViewSize());
    frame_->viewRemoved(view);
  }
  view->removed();
  if (withForget) view->forget();
  return true;
}

void CViewContainer::removeAll(bool withForget) {
  while (!views_.empty()) removeView(views_.back(), withForget);
}

CView* CViewContainer::getViewAt(const CPoint& where) const {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    CView* v = *it;
    if (!v->isVisible() || !v->hitTest(where)) continue;
    if (v->isContainer()) {
      // If no inner view takes the point, the container itself can still be the answer. One with
      // its mouse disabled is searched all the same.
      if (CView* inner = static_cast<CViewContainer*>(v)->getViewAt(where)) return inner;
    }
    if (v->getMouseEnabled()) return v;
  }
  return nullptr;
}

void CViewContainer::draw(CDrawContext& context) { drawRect(context, size_); }

void CViewContainer::drawRect(CDrawContext& context, const CRect& update) {
  const CRect saved = context.getClipRect();
  CRect area = update;
  area.bound(size_);
  context.setClipRect(area);
  // Paints the background under the children and clears the container's own mark.
  CView::draw(context);
  for (CView* v : views_) {
    if (!v->isVisible() || !v->getViewSize().rectOverlap(area)) continue;
    CRect clip = area;
    // Nested clips shrink: an update of 0 to 100 and a child at 80 to 150 leave 80 to 100 to draw.
    clip.bound(v->getViewSize());
    context.setClipRect(clip);
    if (v->isContainer()) {
      static_cast<CViewContainer*>(v)->drawRect(context, clip);
    } else {
      // A view's draw clears its redraw mark. Drawn only in part (the area
      // came from its neighbours), a view marked since the marks were
      // collected keeps the mark, so its next redraw covers all of it: a
      // refresh on another thread may change it between the collection and
      // this drawing, and the rest of it would keep the old picture.
      const bool keep = !(clip == v->getViewSize()) && v->isDirty();
      v->draw(context);
      if (keep) v->setDirty(true);
    }
  }
  context.setClipRect(saved);
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const int32_t& buttons) {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    CView* v = *it;
    if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where)) continue;
    // A fresh copy, so a child that changes its point doesn't alter what the next one is offered.
    CPoint p = where;
    const CMouseEventResult r = v->onMouseDown(p, buttons);
    if (r == kMouseEventNotImplemented || r == kMouseEventNotHandled) continue;
    // The result that needs no moves or release is passed up without setting mousedown_. In nested
    // containers each level records its own child, which forms the path for later moves.
    if (r == kMouseEventHandled) mousedown_ = v;
    return r;
  }
  return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const int32_t& buttons) {
  CView* v = mousedown_;
  // Cleared before the call, so the press is over even if the handler comes back into this
  // container.
  mousedown_ = nullptr;
  if (v == nullptr) return kMouseEventNotHandled;
  CPoint p = where;
  return v->onMouseUp(p, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const int32_t& buttons) {
  // Moves without a held press go to no child, so views get no hover events this way.
  if (mousedown_ == nullptr) return kMouseEventNotHandled;
  CPoint p = where;
  return mousedown_->onMouseMoved(p, buttons);
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const int32_t& buttons) {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    CView* v = *it;
    if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where)) continue;
    // A child that returns false lets the one below it try.
    if (v->onWheel(where, axis, distance, buttons)) return true;
  }
  return false;
}

void CViewContainer::attached(CFrame* frame) {
  CView::attached(frame);
  for (CView* v : views_) v->attached(frame);
}

void CViewContainer::removed() {
  // Children are told while the container is still attached.
  for (CView* v : views_) v->removed();
  CView::removed();
}

void CViewContainer::collectDirty(CRect& area) {
  for (CView* v : views_) {
    // Inner views come first, and their areas count even when the container itself isn't dirty.
    if (v->isContainer()) static_cast<CViewContainer*>(v)->collectDirty(area);
    if (v->isDirty()) {
      if (v->isVisible()) area.unite(v->getViewSize());
      // A hidden view loses its mark without adding an area; setVisible() invalidates its place
      // when it is shown again.
      v->setDirty(false);
    }
  }
}

}  // namespace tvgui
