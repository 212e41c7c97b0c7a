#pragma once
// CoreMvbt: movie bitmap with a bitmap table: a strip view (the frame of its
// value) that can also carry one whole bitmap per row of its indicator
// group and show any of them as its background. Only a group's single view
// has a table.
#include <cstdint>
#include <vector>

#include "engine/editor/gui/StripView.h"

class CoreMvbt : public tvgui::StripView {
 public:
  using tvgui::StripView::StripView;
  // ~CoreMvbt: forgets every bitmap of the table.
  ~CoreMvbt() override;

  // rsztb: resize table: n empty slots replace the table (the old slots'
  // bitmaps forgotten); none for n below 1.
  void rsztb(int32_t n);
  // setsl: set slot: slot i holds the bitmap (remembered, the old one
  // forgotten); nothing for a slot outside the table.
  void setsl(int32_t i, tvgui::Bitmap* bitmap);
  // shwsl: show slot: the background becomes slot i's bitmap (none for an
  // empty slot) and the current slot i; nothing when slot i is already
  // current or lies outside the table.
  void shwsl(int32_t i);

  uint32_t tablesize() const { return static_cast<uint32_t>(table_.size()); }
  tvgui::Bitmap* slot(int32_t i) const;
  int32_t current() const { return current_; }

 private:
  void dropt();

  std::vector<tvgui::Bitmap*> table_;
  int32_t current_ = -1;
};
