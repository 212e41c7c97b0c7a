/*
 * Keeps a list of page entries and shows a six-position window of it that starts at top_. A scroll
 * marker takes the place of the entry at its position, which scrolling that way then brings into
 * view.
 */
#include "engine/panel/CorePgmn.h"

#include "engine/runtime/CoreLock.h"

namespace {
const char* const kUp = "  <More ";
const char* const kDown = "  More> ";
}  // namespace

void CorePgmn::apend(int16_t page, const CoreStrg& name) {
  CoreLock g(lock_);
  entries_.push_back(Entry{page, 1, name});
}

int32_t CorePgmn::count() {
  CoreLock g(lock_);
  return static_cast<int32_t>(entries_.size());
}

bool CorePgmn::has(int16_t page) {
  CoreLock g(lock_);
  for (const Entry& e : entries_)
    if (e.page == page) return true;
  return false;
}

void CorePgmn::scrol(bool down) {
  const int32_t n = count();
  if (down) {
    // With 8 entries top_ stops at 2, where 8 - 2 = 6 just fills the window.
    if (n - top_ > kPositions) ++top_;
  } else if (top_ > 0) {
    --top_;
  }
}

void CorePgmn::pages(int16_t pos, CoreStrg& text, uint8_t& active) {
  const int32_t n = count();
  active = 1;
  if (pos == 0 && top_ > 0) {
    text = CoreStrg(kUp);
  } else if (pos < 0 || pos > n - top_ - 1) {
    text = CoreStrg(" ");
  } else if (pos == kPositions - 1 && n - top_ > kPositions) {
    text = CoreStrg(kDown);
  } else {
    CoreLock g(lock_);
    // Entries are never removed, so the count taken above still bounds the list.
    const Entry& e = entries_[static_cast<std::size_t>(top_ + pos)];
    text = e.name;
    active = e.active;
  }
}

void CorePgmn::mark(int16_t page) {
  CoreLock g(lock_);
  for (Entry& e : entries_) e.active = e.page == page ? 0 : 1;
}
