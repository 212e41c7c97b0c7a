/*
 * Runs the root of the view tree: it passes platform input down to the views, fires the timers and
 * paints changed areas into a cairo image that the platform shows. Input handlers hold a Guard,
 * and control calls queued through defer() meanwhile run when the outermost Guard ends. Redraws
 * flow from dirty marks through invalidateDirtyViews() into area_, which render() takes and
 * paints. idle() drives one such round, in the order events, timers, marks, picture.
 */
#include "engine/editor/gui/CFrame.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/editor/gui/CCairoContext.h"
#include "engine/editor/gui/CControl.h"
#include "engine/editor/gui/COptionMenu.h"
#include "engine/editor/gui/CVSTGUITimer.h"

namespace tvgui {

CFrame::CFrame(const CRect& size) : CViewContainer(size) {
  frame_ = this;
  // At least 1 by 1, since the sizes are truncated: a width of 0.6 would otherwise give 0.
  image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, static_cast<int>(size.getWidth())),
                                      std::max(1, static_cast<int>(size.getHeight())));
  // Calls queued by one event are few; the room is made once.
  deferred_.reserve(64);
}

CFrame::~CFrame() {
  close();
  // The base destructor empties the list too, but by then the members viewRemoved() uses, such as
  // the queue and its lock, are gone.
  removeAll(true);
  setBackground(nullptr);
  cairo_surface_destroy(image_);
}

bool CFrame::open(void* parent, IPlatformFrame* platform) {
  parent_ = parent;
  platform_ = platform;
  // The whole frame is marked so that the first render() paints all of it.
  invalidRect(size_);
  return true;
}

void CFrame::close() {
  platform_ = nullptr;
  parent_ = nullptr;
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
  return platform_ != nullptr && platform_->getCurrentMousePosition(where);
}

int32_t CFrame::getCurrentMouseButtons() const { return platform_ != nullptr ? platform_->getCurrentMouseButtons() : 0; }

void CFrame::setFocusView(CView* view) {
  if (view == focus_) return;
  CView* old = focus_;
  // Set before the two calls, so code run by looseFocus() already sees the new focus view.
  focus_ = view;
  if (old != nullptr) old->looseFocus();
  if (view != nullptr) view->takeFocus();
}

CFrame::Guard::Guard(CFrame& f) : f_(f) {
  // Nested guards just count: an event raised inside another takes depth_ from 1 to 2 and back,
  // without locking or unlocking again.
  if (f_.depth_++ == 0) f_.lockViews();
}

CFrame::Guard::~Guard() {
  // The views are unlocked before the queue runs, and depth_ is 0 by then, so a defer() made
  // directly from a queued call returns false instead of queueing.
  if (--f_.depth_ == 0) {
    f_.unlockViews();
    f_.runDeferred();
  }
}

bool CFrame::defer(CControl* control, Deferred what) {
  // Outside a guard nothing would run the queue, so the call is refused and false tells the
  // caller.
  if (depth_ == 0) return false;
  std::lock_guard<std::mutex> g(deferredlock_);
  deferred_.push_back({control, what});
  return true;
}

void CFrame::runDeferred() {
  // Taken from the front one at a time: a call may open a popup whose own
  // events run this again, and each queued call runs once. The queue's lock
  // is not held while a call runs.
  for (;;) {
    Call c{nullptr, Deferred::kValueChanged};
    {
      std::lock_guard<std::mutex> g(deferredlock_);
      if (deferred_.empty()) break;
      c = deferred_.front();
      deferred_.erase(deferred_.begin());
    }
    // The control was removed while its call waited; see viewRemoved().
    if (c.control == nullptr) continue;
    switch (c.what) {
      case Deferred::kValueChanged: c.control->valueChanged(); break;
      case Deferred::kBeginEdit: c.control->beginEdit(); break;
      case Deferred::kEndEdit: c.control->endEdit(); break;
      case Deferred::kPopup:
        if (auto* m = dynamic_cast<COptionMenu*>(c.control)) m->popup();
        break;
    }
  }
}

// Drops the frame's pointers to a view before removeView() forgets it. Queued calls are blanked,
// not erased, and runDeferred() skips them.
void CFrame::viewRemoved(CView* view) {
  if (focus_ == view) focus_ = nullptr;
  if (modal_ == view) modal_ = nullptr;
  std::lock_guard<std::mutex> g(deferredlock_);
  for (Call& c : deferred_)
    if (c.control == view) c.control = nullptr;
}

CMouseEventResult CFrame::mouse(CPoint& where, int32_t buttons, Mouse what) {
  Guard g(*this);
  // A modal view takes every mouse event, in its own coordinates.
  CPoint p = modal_ != nullptr ? transform_.inverse().transform(where) : where;
  CView* to = modal_ != nullptr ? modal_ : this;
  // A click outside the focus view ends its editing.
  if (what == Mouse::kDown && modal_ == nullptr && focus_ != nullptr && !focus_->hitTest(where)) setFocusView(nullptr);
  switch (what) {
    // The base method is named outright: calling onMouseDown() on the frame itself would come back
    // into mouse() without end.
    case Mouse::kDown: return to == this ? CViewContainer::onMouseDown(p, buttons) : to->onMouseDown(p, buttons);
    case Mouse::kUp: return to == this ? CViewContainer::onMouseUp(p, buttons) : to->onMouseUp(p, buttons);
    case Mouse::kMoved: break;
  }
  return to == this ? CViewContainer::onMouseMoved(p, buttons) : to->onMouseMoved(p, buttons);
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const int32_t& buttons) { return mouse(where, buttons, Mouse::kDown); }

CMouseEventResult CFrame::onMouseUp(CPoint& where, const int32_t& buttons) { return mouse(where, buttons, Mouse::kUp); }

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const int32_t& buttons) {
  return mouse(where, buttons, Mouse::kMoved);
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const int32_t& buttons) {
  Guard g(*this);
  if (modal_ != nullptr) return modal_->onWheel(transform_.inverse().transform(where), axis, distance, buttons);
  // While a view holds the mouse after a press, the wheel is refused, so it can't change a value
  // in mid-drag.
  if (getMouseDownView() != nullptr) return false;
  return CViewContainer::onWheel(where, axis, distance, buttons);
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const int32_t& buttons) {
  return onWheel(where, kMouseWheelAxisY, distance, buttons);
}

int32_t CFrame::onKeyDown(VstKeyCode& key) {
  Guard g(*this);
  // A hook's answer is final: the focus view isn't asked, even if the hook didn't use the key.
  if (hook_ != nullptr) return hook_->onKeyDown(key, this);
  return focus_ != nullptr ? focus_->onKeyDown(key) : -1;
}

int64_t CFrame::now() const {
  // A set clock_ replaces the steady clock, which setting the system time doesn't move. Timers
  // must compare times from one source.
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CFrame::addTimer(CVSTGUITimer* t) {
  // A second entry would let idle() visit the timer twice in a pass.
  if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) timers_.push_back(t);
}

void CFrame::removeTimer(CVSTGUITimer* t) {
  auto at = std::find(timers_.begin(), timers_.end(), t);
  // Erasing here would shift the later timers down one place while idle() walks by index, and the
  // next one would miss its turn.
  if (at != timers_.end()) *at = nullptr;
}

void CFrame::idle() {
  if (platform_ != nullptr) platform_->events();
  {
    Guard g(*this);
    // One time serves the whole pass, however long the timers' targets take.
    const int64_t t = now();
    // Timers may stop themselves or others while they fire: stopped ones
    // leave a null behind, swept after the pass.
    for (std::size_t i = 0; i < timers_.size(); ++i)
      if (timers_[i] != nullptr) timers_[i]->fireIfDue(t);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), nullptr), timers_.end());
    // With the flag set, marks stay uncollected here and render() paints just what invalidRect()
    // was given.
    if ((flags_ & kDirtyCallAlwaysOnMainThread) == 0) invalidateDirtyViews();
  }
  // Outside the guard's block, so areas invalidated by the deferred calls are in this picture
  // already.
  render();
}

void CFrame::invalidRect(const CRect& r) {
  std::lock_guard<std::mutex> g(arealock_);
  CRect b = r;
  // Clipped to the frame first: in a frame spanning 0 to 300, a rectangle from 250 to 400 adds 250
  // to 300.
  area_.unite(b.bound(size_));
}

void CFrame::invalidateDirtyViews() {
  CRect a;
  // collectDirty() looks at children, not at the frame's own mark. It still runs after this, to
  // clear the children's marks.
  if (isDirty()) {
    a = size_;
    setDirty(false);
  }
  collectDirty(a);
  if (!a.isEmpty()) invalidRect(a);
}

void CFrame::render() {
  CRect a;
  {
    std::lock_guard<std::mutex> g(arealock_);
    // Taken and emptied under one lock, so an area added during the drawing waits for the next
    // render() instead of being lost.
    a = area_;
    area_ = CRect();
  }
  if (a.isEmpty()) return;
  {
    CCairoContext c(image_);
    c.setClipRect(a);
    // Opaque black goes under the views; otherwise old pixels would show through transparent ones.
    c.setFillColor({0, 0, 0, 255});
    c.drawRect(a, kDrawFilled);
    drawRect(c, a);
  }
  // The context is gone by now, and the flush completes pending drawing before the pixels are
  // read. Without a platform the image is still kept up to date for pixel() and writePng().
  cairo_surface_flush(image_);
  if (platform_ != nullptr) platform_->present(image_, a);
}

uint32_t CFrame::pixel(int x, int y) const { return CCairoContext::pixelOf(image_, x, y); }

bool CFrame::writePng(const std::string& path) const { return CCairoContext::pngOf(image_, path); }

}  // namespace tvgui
