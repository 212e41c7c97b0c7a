/*
 * Keeps the log lines packed from index 0, oldest first, with count_ doubling as the next free
 * index, and makes each change under one lock so that a copy never catches a half-done shift.
 */
#include "engine/runtime/CoreTlog.h"

#include <stdexcept>

#include "engine/runtime/CoreLock.h"

// lines_ is sized from the already clamped capacity_, which works because capacity_ is declared
// before it.
CoreTlog::CoreTlog(int32_t capacity, int32_t width)
    : capacity_(capacity < 1 ? 1 : capacity), width_(width < 0 ? 0 : width), lines_(static_cast<uint32_t>(capacity_)) {
  clear();
}

void CoreTlog::clear() {
  CoreLock guard(lock_);
  count_ = 0;
  for (int32_t i = 0; i < capacity_; ++i) *lines_.at(static_cast<uint32_t>(i)) = CoreStrg("");
}

void CoreTlog::add(CoreStrg text) {
  // Keep the end of a long text: its last width characters.
  CoreStrg cut = text.size() > width_ ? text.mid(text.size() - width_ + 1, width_) : text;
  if (!cut.tagged() || cut.size() < 0) cut = CoreStrg("");
  CoreLock guard(lock_);
  if (count_ == capacity_) {
    for (int32_t i = 0; i + 1 < capacity_; ++i)
      *lines_.at(static_cast<uint32_t>(i)) = *lines_.at(static_cast<uint32_t>(i + 1));
    --count_;
  }
  *lines_.at(static_cast<uint32_t>(count_)) = cut;
  ++count_;
}

void CoreTlog::copy(CoreStrg* dest, int32_t n) {
  if (dest == nullptr || n < capacity_) throw std::out_of_range("CoreTlog: copy destination too small");
  CoreLock guard(lock_);
  for (int32_t i = 0; i < capacity_; ++i) dest[i] = *lines_.at(static_cast<uint32_t>(i));
}

int32_t CoreTlog::count() {
  CoreLock guard(lock_);
  return count_;
}
