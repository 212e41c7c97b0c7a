/*
 * Manages a table of counted bitmap references and shows one of them as the view's background.
 * Each filled slot holds one reference, taken in setsl and given back on replacement, resize or
 * destruction.
 */
#include "engine/editor/CoreMvbt.h"

#include "engine/editor/gui/Bitmap.h"

CoreMvbt::~CoreMvbt() { dropt(); }

void CoreMvbt::dropt() {
  for (tvgui::Bitmap* b : table_)
    if (b != nullptr) b->forget();
  table_.clear();
}

void CoreMvbt::rsztb(int32_t n) {
  dropt();
  table_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, nullptr);
  // No slot counts as current after a resize, so showing the same index again is not skipped.
  current_ = -1;
}

tvgui::Bitmap* CoreMvbt::slot(int32_t i) const {
  return i >= 0 && static_cast<std::size_t>(i) < table_.size() ? table_[static_cast<std::size_t>(i)] : nullptr;
}

void CoreMvbt::setsl(int32_t i, tvgui::Bitmap* bitmap) {
  if (i < 0 || static_cast<std::size_t>(i) >= table_.size()) return;
  tvgui::Bitmap*& s = table_[static_cast<std::size_t>(i)];
  // Remembering before forgetting keeps a bitmap alive when it is set again into the slot that
  // already holds it.
  if (bitmap != nullptr) bitmap->remember();
  if (s != nullptr) s->forget();
  s = bitmap;
}

void CoreMvbt::shwsl(int32_t i) {
  if (i == current_ || i < 0 || static_cast<std::size_t>(i) >= table_.size()) return;
  setBackground(table_[static_cast<std::size_t>(i)]);
  current_ = i;
}
