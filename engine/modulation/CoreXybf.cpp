/*
 * Keeps curve data in numbered slots and hands it over in two steps: first selects a filled slot,
 * then take_ copies that slot out, so a consumer calls first before each take_. write and reqst
 * both mark slots filled, but reqst brings no new data. The public methods take the lock
 * themselves, while grow relies on its caller holding it.
 */
#include "engine/modulation/CoreXybf.h"

#include "engine/runtime/CoreLock.h"

void CoreXybf::grow(int64_t n) {
  const auto have = static_cast<int64_t>(slots_.size());
  if (have >= n) return;
  slots_.reserve(static_cast<std::size_t>(n));
  for (int64_t i = have; i < n; ++i) slots_.push_back(std::make_unique<Slot>());
}

void CoreXybf::reset(int32_t count) {
  if (count < 0) return;
  CoreLock g(lock_);
  active_ = 1;
  // Slots already there are emptied in place, so their storage is kept.
  if (slots_.size() > static_cast<std::size_t>(count)) slots_.resize(static_cast<std::size_t>(count));
  for (auto& s : slots_) {
    s->filled = 0;
    s->length = 0;
  }
  // With 5 slots and a count of 3, two were dropped above and nothing is added here; with 2 slots,
  // one is added.
  grow(count);
}

void CoreXybf::write(int32_t index, const double* values, int32_t count) {
  if (count <= 0 || index < 0 || values == nullptr) return;
  CoreLock g(lock_);
  active_ = 1;
  // The sum is made in 64 bits because index + 1 would overflow for INT32_MAX.
  grow(static_cast<int64_t>(index) + 1);
  Slot& s = *slots_[static_cast<std::size_t>(index)];
  s.values.assign(values, values + count);
  s.length = count;
  s.filled = 1;
}

int32_t CoreXybf::first() {
  CoreLock g(lock_);
  // Dropped before the search, so a search that finds nothing leaves no older selection for take_.
  selected_ = -1;
  if (active_ == 0) return -1;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->filled != 0) {
      selected_ = static_cast<int32_t>(i);
      break;
    }
  }
  return selected_;
}

int32_t CoreXybf::take_() {
  CoreLock g(lock_);
  // A reset or clear between first and take_ may have removed the selected
  // slot; that counts as nothing selected.
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= slots_.size()) {
    selected_ = -1;
    return 0;
  }
  Slot& s = *slots_[static_cast<std::size_t>(selected_)];
  const int32_t n = s.length;
  // A slot that reqst marked but nobody wrote has length 0; the output then keeps its earlier
  // values and only the returned 0 tells the consumer.
  if (n > 0) out_.assign(s.values.begin(), s.values.begin() + n);
  rdpos = 0;
  // Values and length stay in the slot, so reqst can offer the same curve again.
  s.filled = 0;
  selected_ = -1;
  return n;
}

void CoreXybf::clear() {
  CoreLock g(lock_);
  active_ = 0;
  selected_ = -1;
  // Swapping with an empty vector releases the capacity too, which a plain clear() would keep.
  std::vector<std::unique_ptr<Slot>>().swap(slots_);
  std::vector<double>().swap(out_);
}

void CoreXybf::reqst(int32_t index) {
  if (index < 0) return;
  CoreLock g(lock_);
  if (active_ == 0) return;
  grow(static_cast<int64_t>(index) + 1);
  slots_[static_cast<std::size_t>(index)]->filled = 1;
}

bool CoreXybf::active() {
  CoreLock g(lock_);
  return active_ != 0;
}

int32_t CoreXybf::slots() {
  CoreLock g(lock_);
  return static_cast<int32_t>(slots_.size());
}

bool CoreXybf::filled(int32_t index) {
  CoreLock g(lock_);
  return index >= 0 && static_cast<std::size_t>(index) < slots_.size() && slots_[static_cast<std::size_t>(index)]->filled != 0;
}

int32_t CoreXybf::length(int32_t index) {
  CoreLock g(lock_);
  return index >= 0 && static_cast<std::size_t>(index) < slots_.size() ? slots_[static_cast<std::size_t>(index)]->length : 0;
}
