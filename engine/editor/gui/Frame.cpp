/*
 * Takes mouse, wheel and key events and fires timers inside a guard that locks the views; control
 * calls asked for meanwhile wait in a queue until the outermost guard has unlocked them. Changed
 * areas are gathered into one rectangle, which render redraws into the image and presents. In
 * idle, platform events come first, then timers, then the dirty areas, then the queued calls and
 * last the drawing.
 */
#include "engine/editor/gui/Frame.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/editor/gui/CairoContext.h"
#include "engine/editor/gui/Control.h"
#include "engine/editor/gui/PopupMenu.h"
#include "engine/editor/gui/Timer.h"

namespace tvgui {

Frame::Frame(const Rect& size) : ViewContainer(size) {
  frame_ = this;
  image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, static_cast<int>(size.getWidth())),
                                      std::max(1, static_cast<int>(size.getHeight())));
  // Calls queued by one event are few; the room is made once.
  deferred_.reserve(64);
}

Frame::~Frame() {
  close();
  // The views go while the queue and its lock, which viewRemoved uses, still exist; the base
  // destructor runs only after they are gone.
  removeAll(true);
  setBackground(nullptr);
  cairo_surface_destroy(image_);
}

bool Frame::open(void* parent, PlatformFrame* platform) {
  parent_ = parent;
  platform_ = platform;
  invalidRect(size_);
  return true;
}

void Frame::close() {
  platform_ = nullptr;
  parent_ = nullptr;
}

bool Frame::getCurrentMouseLocation(Point& where) const {
  return platform_ != nullptr && platform_->getCurrentMousePosition(where);
}

int32_t Frame::getCurrentMouseButtons() const { return platform_ != nullptr ? platform_->getCurrentMouseButtons() : 0; }

void Frame::setFocusView(View* view) {
  if (view == focus_) return;
  View* old = focus_;
  // Set before the callbacks, so that they already see the new focus view.
  focus_ = view;
  if (old != nullptr) old->looseFocus();
  if (view != nullptr) view->takeFocus();
}

Frame::Guard::Guard(Frame& f) : f_(f) {
  // Guards may nest: only the step from 0 to 1 locks, and only the step back to 0 unlocks.
  if (f_.depth_++ == 0) f_.lockViews();
}

Frame::Guard::~Guard() {
  if (--f_.depth_ == 0) {
    f_.unlockViews();
    // With the depth back at 0, defer returns false, so the queued calls now go through instead of
    // being queued again.
    f_.runDeferred();
  }
}

bool Frame::defer(Control* control, Deferred what) {
  if (depth_ == 0) return false;
  std::lock_guard<std::mutex> g(deferredlock_);
  deferred_.push_back({control, what});
  return true;
}

void Frame::runDeferred() {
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
    if (c.control == nullptr) continue;
    switch (c.what) {
      case Deferred::kValueChanged: c.control->valueChanged(); break;
      case Deferred::kBeginEdit: c.control->beginEdit(); break;
      case Deferred::kEndEdit: c.control->endEdit(); break;
      case Deferred::kPopup:
        if (auto* m = dynamic_cast<PopupMenu*>(c.control)) m->popup();
        break;
    }
  }
}

void Frame::viewRemoved(View* view) {
  if (focus_ == view) focus_ = nullptr;
  if (modal_ == view) modal_ = nullptr;
  std::lock_guard<std::mutex> g(deferredlock_);
  // Entries are emptied, not erased, and runDeferred skips them.
  for (Call& c : deferred_)
    if (c.control == view) c.control = nullptr;
}

MouseResult Frame::mouse(Point& where, int32_t buttons, Mouse what) {
  Guard g(*this);
  // A modal view takes every mouse event, in its own coordinates.
  Point p = modal_ != nullptr ? transform_.inverse().transform(where) : where;
  // Handlers get the copy `p`, so the caller's point stays unchanged. With a transform that
  // doubles sizes, a click at (100, 40) reaches a modal view as (50, 20).
  View* to = modal_ != nullptr ? modal_ : this;
  // A click outside the focus view ends its editing.
  if (what == Mouse::kDown && modal_ == nullptr && focus_ != nullptr && !focus_->hitTest(where)) setFocusView(nullptr);
  switch (what) {
    // The base class is named outright because a virtual call on this frame would come back to
    // `mouse` without end.
    case Mouse::kDown: return to == this ? ViewContainer::onMouseDown(p, buttons) : to->onMouseDown(p, buttons);
    case Mouse::kUp: return to == this ? ViewContainer::onMouseUp(p, buttons) : to->onMouseUp(p, buttons);
    case Mouse::kMoved: break;
  }
  return to == this ? ViewContainer::onMouseMoved(p, buttons) : to->onMouseMoved(p, buttons);
}

MouseResult Frame::onMouseDown(Point& where, const int32_t& buttons) { return mouse(where, buttons, Mouse::kDown); }

MouseResult Frame::onMouseUp(Point& where, const int32_t& buttons) { return mouse(where, buttons, Mouse::kUp); }

MouseResult Frame::onMouseMoved(Point& where, const int32_t& buttons) {
  return mouse(where, buttons, Mouse::kMoved);
}

bool Frame::onWheel(const Point& where, const WheelAxis& axis, const float& distance, const int32_t& buttons) {
  Guard g(*this);
  if (modal_ != nullptr) return modal_->onWheel(transform_.inverse().transform(where), axis, distance, buttons);
  // Without a modal view, the wheel is ignored while a mouse-down view is set.
  if (getMouseDownView() != nullptr) return false;
  return ViewContainer::onWheel(where, axis, distance, buttons);
}

bool Frame::onWheel(const Point& where, const float& distance, const int32_t& buttons) {
  return onWheel(where, kMouseWheelAxisY, distance, buttons);
}

int32_t Frame::onKeyDown(VstKeyCode& key) {
  Guard g(*this);
  // An installed hook takes over: the focus view gets no key from here, even when the hook returns
  // -1.
  if (hook_ != nullptr) return hook_->onKeyDown(key, this);
  return focus_ != nullptr ? focus_->onKeyDown(key) : -1;
}

int64_t Frame::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Frame::addTimer(Timer* t) {
  if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) timers_.push_back(t);
}

void Frame::removeTimer(Timer* t) {
  auto at = std::find(timers_.begin(), timers_.end(), t);
  // Only emptied, because idle may be walking the list by index; it sweeps the gaps after its
  // pass.
  if (at != timers_.end()) *at = nullptr;
}

void Frame::idle() {
  if (platform_ != nullptr) platform_->events();
  {
    // The guard ends with this block, so the queued calls run before render.
    Guard g(*this);
    const int64_t t = now();
    // Timers may stop themselves or others while they fire: stopped ones
    // leave a null behind, swept after the pass.
    for (std::size_t i = 0; i < timers_.size(); ++i)
      if (timers_[i] != nullptr) timers_[i]->fireIfDue(t);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), nullptr), timers_.end());
    if ((flags_ & kDirtyCallAlwaysOnMainThread) == 0) invalidateDirtyViews();
  }
  render();
}

void Frame::invalidRect(const Rect& r) {
  std::lock_guard<std::mutex> g(arealock_);
  Rect b = r;
  // The area is clipped to the frame; one wholly outside becomes empty and adds nothing.
  area_.unite(b.bound(size_));
}

void Frame::invalidateDirtyViews() {
  Rect a;
  if (isDirty()) {
    // A dirty frame is redrawn whole, whatever its views add.
    a = size_;
    setDirty(false);
  }
  collectDirty(a);
  if (!a.isEmpty()) invalidRect(a);
}

void Frame::render() {
  Rect a;
  {
    std::lock_guard<std::mutex> g(arealock_);
    // The area is taken and reset under the lock but drawn without it, so an area marked during
    // the drawing waits for the next render.
    a = area_;
    area_ = Rect();
  }
  if (a.isEmpty()) return;
  {
    CairoContext c(image_);
    c.setClipRect(a);
    // Opaque black goes down first, so old pixels do not show through transparent views.
    c.setFillColor({0, 0, 0, 255});
    c.drawRect(a, kDrawFilled);
    drawRect(c, a);
  }
  cairo_surface_flush(image_);
  if (platform_ != nullptr) platform_->present(image_, a);
}

uint32_t Frame::pixel(int x, int y) const { return CairoContext::pixelOf(image_, x, y); }

bool Frame::writePng(const std::string& path) const { return CairoContext::pngOf(image_, path); }

}  // namespace tvgui
