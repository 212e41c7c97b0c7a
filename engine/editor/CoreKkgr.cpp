/*
 * Shows one of two button states, by swapping the bitmap on button 0 when the rectangles match and
 * by exchanging the placed button when they differ. States must be added first, since their order
 * gives the state numbers. With matching rectangles current_ stays 0, so it does not tell which
 * bitmap shows.
 */
#include "engine/editor/CoreKkgr.h"

#include <cmath>

#include "engine/editor/ViewHold.h"

CoreKkgr::CoreKkgr(CoreHndl<CoreFrme> container) : container_(container) {}

CoreKkgr::~CoreKkgr() {
  if (CoreKkbt* b = button(same_ != 0 ? 0 : current_)) viewhold::unplace(container_.get(), b);
}

void CoreKkgr::addst(int32_t tag, const tvgui::Rect& rect, tvgui::ControlListener* listener,
                     tvgui::Bitmap* bitmap, const tvgui::Point& offset) {
  if (count_ >= 2) return;
  if (count_ == 0)
    first_ = rect;
  else if (rect == first_)
    buttons_[0]->setal(bitmap);
  else
    same_ = 0;
  // A second button is made even at a shared rectangle, but there it is never placed.
  buttons_[count_] = CoreHndl<CoreKkbt>(new CoreKkbt(rect, listener, tag, bitmap, offset));
  if (count_ == 0) {
    viewhold::place(container_.get(), buttons_[0].get());
    current_ = 0;
    last_ = 0.0;
  }
  ++count_;
}

void CoreKkgr::show_() {
  CoreKkbt* b = button(same_ != 0 ? 0 : current_);
  if (b == nullptr) return;
  viewhold::unplace(container_.get(), b);
  viewhold::place(container_.get(), b);
}

void CoreKkgr::setst(double v) {
  // The finite test comes first because NaN equals nothing, itself included, so the repeat test
  // would let it through.
  if (!std::isfinite(v) || v == last_) return;
  last_ = v;
  if (count_ == 0) return;
  const bool on = v == 1.0 && count_ == 2;
  if (same_ != 0) {
    buttons_[0]->shwal(on);
    return;
  }
  viewhold::unplace(container_.get(), button(current_));
  current_ = on ? 1 : 0;
  viewhold::place(container_.get(), button(current_));
}
