#pragma once
// CoreKkgr: kick button group: the two states of a push button, of which
// one is shown at a time. When both states sit at the same rectangle one
// button shows either state's bitmap; otherwise each state has its button
// and the shown one is placed in the container.
//
// The editor adds the states at open on the UI thread; the control
// refresh selects the state from the link worker while it holds the
// frame's draw lock.
#include <cstdint>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreKkbt.h"
#include "engine/runtime/CoreHndl.h"

class CoreKkgr {
 public:
  explicit CoreKkgr(CoreHndl<CoreFrme> container);
  // ~CoreKkgr: takes the shown button out of the container.
  ~CoreKkgr();
  CoreKkgr(const CoreKkgr&) = delete;
  CoreKkgr& operator=(const CoreKkgr&) = delete;

  // addst: add state: a button of the rectangle, tag and bitmap (two
  // stacked images) with the background offset. The first state's button
  // is placed at once; a second state at the first rectangle becomes the
  // first button's alternative bitmap. A third state is ignored.
  void addst(int32_t tag, const tvgui::Rect& rect, tvgui::ControlListener* listener, tvgui::Bitmap* bitmap,
             const tvgui::Point& offset);
  // show_: the shown button is taken out and added again, on top of the
  // views added after it.
  void show_();
  // setst: set state: 1.0 shows state 1 (a one-state pair stays at state
  // 0), any other value state 0; a repeat of the last value, or one that is
  // not finite, does nothing.
  void setst(double v);

  int32_t count() const { return count_; }
  int32_t current() const { return current_; }
  bool sameplace() const { return same_ != 0; }
  CoreKkbt* button(int32_t i) const { return i == 0 || i == 1 ? buttons_[i].get() : nullptr; }

 private:
  CoreHndl<CoreKkbt> buttons_[2];
  tvgui::Rect first_;
  CoreHndl<CoreFrme> container_;
  int32_t current_ = -1;
  int32_t count_ = 0;
  uint8_t same_ = 1;
  double last_ = 0.0;
};
