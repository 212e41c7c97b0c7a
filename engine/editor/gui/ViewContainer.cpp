/*
 * Passes drawing and input on to an ordered list of child views. Drawing walks views_ forwards and
 * the pointer searches walk it backwards, so the view painted last is asked first. Points and
 * rectangles stay in frame coordinates at every depth, so none are translated on the way down. A
 * press answered with kMouseEventHandled stores the child in mousedown_, and moves and the release
 * go there until the release or the child's removal clears it.
 */
#include "engine/editor/gui/ViewContainer.h"

#include <algorithm>

#include "engine/editor/gui/DrawContext.h"
#include "engine/editor/gui/Frame.h"

namespace tvgui {

ViewContainer::~ViewContainer() { removeAll(true); }

bool ViewContainer::addView(View* view, View* before) {
  if (view == nullptr) return false;
  auto at = std::find(views_.begin(), views_.end(), before);
  views_.insert(before != nullptr ? at : views_.end(), view);
  view->attached(frame_);
  view->setDirty(true);
  return true;
}

bool ViewContainer::removeView(View* view, bool withForget) {
  auto at = std::find(views_.begin(), views_.end(), view);
  if (at == views_.end()) return false;
  views_.erase(at);
  // Without this, the next move or release would go to a view that is no longer a child.
  if (mousedown_ == view) mousedown_ = nullptr;
  if (frame_ != nullptr) {
    frame_->invalidRect(view->getViewSize());
    frame_->viewRemoved(view);
  }
  view->removed();
  // Must come last: this may delete the view, which the steps above still use.
  if (withForget) view->forget();
  return true;
}

void ViewContainer::removeAll(bool withForget) {
  while (!views_.empty()) removeView(views_.back(), withForget);
}

View* ViewContainer::getViewAt(const Point& where) const {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    View* v = *it;
    if (!v->isVisible() || !v->hitTest(where)) continue;
    if (v->isContainer()) {
      if (View* inner = static_cast<ViewContainer*>(v)->getViewAt(where)) return inner;
    }
    // Also reached by a container in which no inner view matched, so its empty area yields the
    // container itself.
    if (v->getMouseEnabled()) return v;
  }
  return nullptr;
}

void ViewContainer::draw(DrawContext& context) { drawRect(context, size_); }

void ViewContainer::drawRect(DrawContext& context, const Rect& update) {
  const Rect saved = context.getClipRect();
  Rect area = update;
  // Cut to this container's bounds, so children reaching past its edge are clipped there.
  area.bound(size_);
  context.setClipRect(area);
  View::draw(context);
  for (View* v : views_) {
    if (!v->isVisible() || !v->getViewSize().rectOverlap(area)) continue;
    Rect clip = area;
    clip.bound(v->getViewSize());
    context.setClipRect(clip);
    if (v->isContainer()) {
      static_cast<ViewContainer*>(v)->drawRect(context, clip);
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

MouseResult ViewContainer::onMouseDown(Point& where, const int32_t& buttons) {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    View* v = *it;
    if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where)) continue;
    // Each child gets its own copy, so one that alters the point and then declines doesn't mislead
    // the next.
    Point p = where;
    const MouseResult r = v->onMouseDown(p, buttons);
    if (r == kMouseEventNotImplemented || r == kMouseEventNotHandled) continue;
    // Other accepting answers, such as the one TextField gives, end the search without capturing
    // the moves and release.
    if (r == kMouseEventHandled) mousedown_ = v;
    return r;
  }
  return kMouseEventNotHandled;
}

MouseResult ViewContainer::onMouseUp(Point& where, const int32_t& buttons) {
  View* v = mousedown_;
  // Cleared before the call, so no pressed view is left behind even if the handler removes it.
  mousedown_ = nullptr;
  if (v == nullptr) return kMouseEventNotHandled;
  Point p = where;
  return v->onMouseUp(p, buttons);
}

MouseResult ViewContainer::onMouseMoved(Point& where, const int32_t& buttons) {
  if (mousedown_ == nullptr) return kMouseEventNotHandled;
  Point p = where;
  return mousedown_->onMouseMoved(p, buttons);
}

bool ViewContainer::onWheel(const Point& where, const WheelAxis& axis, const float& distance,
                             const int32_t& buttons) {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    View* v = *it;
    if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where)) continue;
    if (v->onWheel(where, axis, distance, buttons)) return true;
  }
  return false;
}

void ViewContainer::attached(Frame* frame) {
  View::attached(frame);
  for (View* v : views_) v->attached(frame);
}

void ViewContainer::removed() {
  for (View* v : views_) v->removed();
  View::removed();
}

void ViewContainer::collectDirty(Rect& area) {
  for (View* v : views_) {
    if (v->isContainer()) static_cast<ViewContainer*>(v)->collectDirty(area);
    if (v->isDirty()) {
      // A hidden view loses its mark without adding its area; setVisible reports that area when
      // the view is shown again.
      if (v->isVisible()) area.unite(v->getViewSize());
      v->setDirty(false);
    }
  }
}

}  // namespace tvgui
