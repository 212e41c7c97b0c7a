#pragma once
// CoreVlst: the display's list of parameter views of the current page: it
// builds them, refreshes and draws them every tick and lets the pointer
// select one. With the selector set it keeps the program's control 0
// (settings 188 and 190 at control 0) and the selected view in step: the
// selected view is linked to control 1 and drawn in the highlight area.
#include <cstdint>
#include <vector>

#include "engine/panel/CorePvew.h"

class CoreVlst {
 public:
  CoreVlst(CoreHndl<CoreScrn> screen, CoreHndl<CoreEnln> link, CorePpwr* effect)
      : screen_(std::move(screen)), link_(std::move(link)), effect_(effect) {}
  ~CoreVlst() { clear(); }
  CoreVlst(const CoreVlst&) = delete;
  CoreVlst& operator=(const CoreVlst&) = delete;

  // build: n new views; bool 187 of controls 0 to 7 := publish; with the
  // selector, control 0 := -1 and the first view starts a drag.
  void build(int16_t n, bool publish, bool selector, int16_t area);
  // view: the view at `index`, empty outside the list.
  CoreHndl<CorePvew> view(int16_t index);
  // updte: follows the selector, then refreshes and draws every view.
  void updte();
  // touch: the pointer at x, y selects the view under it through control
  // 0; a press also starts dragging it.
  void touch(int16_t x, int16_t y, bool pressed);
  // relse: ends every drag (with the selector set).
  void relse();
  bool selct() const noexcept { return selector_ != 0; }
  int16_t selected() const noexcept { return selected_; }
  void clear();

 private:
  std::vector<CoreHndl<CorePvew>> snapshot();

  int16_t count_ = 0;
  int16_t selected_ = -1;
  int16_t harea_ = 0;
  uint8_t publish_ = 0;
  uint8_t selector_ = 0;
  CoreHndl<CoreScrn> screen_;
  std::vector<CoreHndl<CorePvew>> views_;
  CoreSema lock_;
  CoreHndl<CoreEnln> link_;
  CorePpwr* effect_;
};
