#pragma once
// CoreVgrp: view group (an indicator group): n pictures (rows) of which one
// is shown for a value in 0..1, or in its one-row form a strip whose frame
// follows the value. The group shows a value the cheapest way its layout
// allows: rows at one place share one view whose background is swapped;
// in visibility mode the rows stay in the container and are shown and
// hidden; otherwise the shown row's view is added and the last one
// removed.
//
// The editor builds groups on the UI thread; the control refresh feeds
// values from the link worker while it holds the frame's draw lock, and the
// bitmap reload re-skins a strip under the group's own lock.
#include <cstdint>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreMvbt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

class CoreVgrp {
 public:
  // Row: one picture: its view (none until added), whether the view is in
  // the container, and its rectangle.
  struct Row {
    uint8_t placed = 0;
    CoreHndl<CoreMvbt> view;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };

  // CoreVgrp: a group of `count` rows (none below 0; 0 is the empty form,
  // which only remembers values until a strip is built in it) placed into
  // `container`.
  CoreVgrp(int32_t count, CoreHndl<CoreFrme> container);
  // ~CoreVgrp: takes every view of the group out of the container.
  ~CoreVgrp();
  CoreVgrp(const CoreVgrp&) = delete;
  CoreVgrp& operator=(const CoreVgrp&) = delete;

  // addrw: add row: the picture of `row` at (x, y), the bitmap's size, with
  // the listener and tag. Rows sharing the first row's left and top keep
  // the group in single-view mode. A row outside the group is ignored.
  void addrw(int32_t row, int32_t tag, int32_t x, int32_t y, tvgui::ControlListener* listener,
             tvgui::Bitmap* bitmap);
  // vismd: visibility mode: rows are shown and hidden, never removed.
  void vismd();
  // strip: the one-row form: a strip of `frames` frames (at least 1) at
  // (x, y), placed at once; `reversed` shows 1 - value. With `keep` and a
  // strip already built only its bitmap is replaced (a re-skin).
  void strip(int32_t frames, int32_t tag, int32_t x, int32_t y, tvgui::ControlListener* listener,
             tvgui::Bitmap* bitmap, bool reversed, bool keep);
  // setvl: set value: shows the row (or the strip frame) of x; a repeat of
  // the last value, or one that is not finite, does nothing. True only
  // when a one-row group took a new value not reversed.
  bool setvl(double x);
  // rstck: restack: the placed views are taken out and added again, above
  // every view added before.
  void rstck();
  // plcrw / unprw: place row / unplace row: adds (removes) the row's view
  // and sets (clears) its placed flag; a row without a view only changes
  // the flag.
  void plcrw(int32_t row);
  void unprw(int32_t row);

  int32_t count() const { return count_; }
  // value: the last value set (-1 before the first).
  double value() const { return last_; }
  int32_t added() const { return added_; }
  int32_t current() const { return current_; }
  bool single() const { return singleview_ != 0; }
  bool visibility() const { return vismode_ != 0; }
  const Row& row(int32_t i) const { return rows_[static_cast<std::size_t>(i)]; }
  CoreMvbt* singleview() const { return single_.get(); }

 private:
  bool inside(int32_t row) const { return row >= 0 && row < count_; }
  // showsg: the single view placed and showing row `index`'s bitmap.
  void showsg(int32_t index);

  int32_t count_;
  int32_t added_ = 0;
  int32_t current_ = -1;
  double last_ = -1.0;
  double halfstep_ = 0.0;
  uint8_t reversed_ = 0;
  uint8_t singleview_ = 0;
  uint8_t singleplaced_ = 0;
  uint8_t vismode_ = 0;
  int32_t first_[4] = {0, 0, 0, 0};
  std::vector<Row> rows_;
  CoreHndl<CoreMvbt> single_;
  // The row whose view is the single view (its placed flag follows the
  // single view's).
  int32_t singlerow_ = -1;
  CoreHndl<CoreFrme> container_;
  CoreSema lock_;
};
