/*
 * Shows one picture of a group for a value, or moves the frame of a one-row strip. addrw and strip
 * build the views; setvl turns a value into a row and has plcrw, unprw or showsg bring it on
 * screen. The placed flags tell plcrw and unprw whether the container has to be touched, and
 * singlerow_ ties the single view's flag to its row.
 */
#include "engine/editor/CoreVgrp.h"

#include <cmath>

#include "engine/editor/ViewHold.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/CoreLock.h"

CoreVgrp::CoreVgrp(int32_t count, CoreHndl<CoreFrme> container)
    : count_(count > 0 ? count : 0), rows_(static_cast<std::size_t>(count_)), container_(container) {}

CoreVgrp::~CoreVgrp() {
  if (singleplaced_ != 0) viewhold::unplace(container_.get(), single_.get());
  singleplaced_ = 0;
  for (Row& r : rows_) {
    if (r.placed != 0) viewhold::unplace(container_.get(), r.view.get());
    r.placed = 0;
  }
}

void CoreVgrp::addrw(int32_t row, int32_t tag, int32_t x, int32_t y, tvgui::ControlListener* listener,
                     tvgui::Bitmap* bitmap) {
  if (!inside(row)) return;
  const double bh = bitmap != nullptr ? bitmap->getHeight() : 0.0;
  // A missing bitmap, or one less than a pixel high, counts as height 1, so the frame count below
  // never divides by zero.
  const int32_t h = bh >= 1.0 ? static_cast<int32_t>(bh) : 1;
  const int32_t w = bitmap != nullptr ? static_cast<int32_t>(bitmap->getWidth()) : 0;
  // A row given twice: its first view leaves the container before its
  // handle is replaced.
  if (rows_[static_cast<std::size_t>(row)].placed != 0) unprw(row);
  Row& r = rows_[static_cast<std::size_t>(row)];
  r.left = x, r.top = y, r.right = x + w, r.bottom = y + h;
  // One row with another left or top ends single-view mode for good, since the flag is set only
  // with the first row added.
  if (singleview_ != 0 && added_ > 0 && (x != first_[0] || y != first_[1])) singleview_ = 0;
  const int32_t frames = bitmap != nullptr ? static_cast<int32_t>(bh / h) : 0;
  r.view = CoreHndl<CoreMvbt>(new CoreMvbt(tvgui::Rect(r.left, r.top, r.right, r.bottom), listener, tag, frames, h,
                                           bitmap));
  if (added_ == 0) {
    first_[0] = r.left, first_[1] = r.top, first_[2] = r.right, first_[3] = r.bottom;
    single_ = r.view;
    singlerow_ = row;
    single_->rsztb(count_);
    singleview_ = 1;
  }
  // Each row's bitmap also goes to the first added view under its row number, the number showsg
  // asks for later.
  single_->setsl(row, bitmap);
  if (vismode_ != 0) {
    // Hidden before it joins the container, so the row stays out of sight until setvl picks it.
    r.view->setVisible(false);
    if (r.placed == 0) viewhold::place(container_.get(), r.view.get());
    r.placed = 1;
    if (row == singlerow_) singleplaced_ = 1;
    singleview_ = 0;
  }
  ++added_;
}

// Call this before addrw: rows added earlier are not placed by it, and setvl would then only
// toggle their visibility.
void CoreVgrp::vismd() {
  vismode_ = 1;
  singleview_ = 0;
}

void CoreVgrp::strip(int32_t frames, int32_t tag, int32_t x, int32_t y, tvgui::ControlListener* listener,
                     tvgui::Bitmap* bitmap, bool reversed, bool keep) {
  CoreLock g(lock_);
  // The empty form becomes the one-row form.
  if (count_ < 1) {
    rows_.resize(1);
    count_ = 1;
  }
  Row& r = rows_[0];
  if (r.view.valid() && keep) {
    // Rectangle, frame height and direction stay as built, so the new bitmap has to share the old
    // layout.
    r.view->setBackground(bitmap);
    return;
  }
  const int32_t n = frames > 0 ? frames : 1;
  // A bitmap 640 high with 64 frames gives 10 per frame; a remainder is cut off.
  const int32_t fh = (bitmap != nullptr ? static_cast<int32_t>(bitmap->getHeight()) : 0) / n;
  const int32_t w = bitmap != nullptr ? static_cast<int32_t>(bitmap->getWidth()) : 0;
  r.left = x, r.top = y, r.right = x + w, r.bottom = y + fh;
  if (r.view.valid()) unprw(0);
  r.view = CoreHndl<CoreMvbt>(new CoreMvbt(tvgui::Rect(r.left, r.top, r.right, r.bottom), listener, tag, n, fh,
                                           bitmap));
  plcrw(0);
  reversed_ = reversed ? 1 : 0;
  halfstep_ = 0.5 / n;
}

bool CoreVgrp::setvl(double x) {
  if (!std::isfinite(x)) return false;
  const int32_t n = count_;
  if (n == 0) {
    last_ = x;
    return false;
  }
  if (x == last_) return false;
  last_ = x;
  if (n == 1) {
    CoreMvbt* v = rows_[0].view.get();
    if (reversed_ == 0) {
      if (v != nullptr) v->setValue(x);
      return true;
    }
    // The mirrored value loses half a frame: with 10 frames, 0.25 becomes 1 - 0.25 - 0.05 = 0.70.
    if (v != nullptr) v->setValue(1.0 - x - halfstep_);
    return false;
  }
  const double t = std::trunc(n * x);
  // Clamped as a double before the cast, so a huge value cannot overflow. With 4 rows, 0.6 gives
  // 2, 1.0 gives 3 and -0.2 gives 0.
  const int32_t index = t >= n - 1 ? n - 1 : t > 0 ? static_cast<int32_t>(t) : 0;
  if (singleview_ != 0) {
    showsg(index);
    return false;
  }
  if (index == current_) return false;
  // Before the first choice current_ is -1, which inside refuses, so there is no old row to take
  // away.
  if (inside(current_) && rows_[static_cast<std::size_t>(current_)].placed != 0) {
    if (vismode_ != 0) {
      if (CoreMvbt* v = rows_[static_cast<std::size_t>(current_)].view.get()) v->setVisible(false);
    } else {
      unprw(current_);
    }
  }
  if (vismode_ != 0) {
    if (CoreMvbt* v = rows_[static_cast<std::size_t>(index)].view.get()) v->setVisible(true);
  } else {
    plcrw(index);
  }
  current_ = index;
  return false;
}

void CoreVgrp::showsg(int32_t index) {
  if (!single_.valid()) return;
  if (singleplaced_ == 0) plcrw(singlerow_);
  single_->shwsl(index);
}

// Views go back in row order, so their order among themselves follows the row numbers; the placed
// flags stay as they are.
void CoreVgrp::rstck() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& r = rows_[i];
    if (!r.view.valid() || r.placed == 0) continue;
    viewhold::unplace(container_.get(), r.view.get());
    viewhold::place(container_.get(), r.view.get());
  }
}

void CoreVgrp::plcrw(int32_t row) {
  if (!inside(row)) return;
  Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.placed == 0) viewhold::place(container_.get(), r.view.get());
  r.placed = 1;
  if (row == singlerow_) singleplaced_ = 1;
}

void CoreVgrp::unprw(int32_t row) {
  if (!inside(row)) return;
  Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.placed != 0) viewhold::unplace(container_.get(), r.view.get());
  r.placed = 0;
  if (row == singlerow_) singleplaced_ = 0;
}
