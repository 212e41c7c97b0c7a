#pragma once
// CoreBarr<T>: array of individually boxed elements. Each element lives in a
// heap box of its own whose address never changes while the element lives, so
// callers may keep pointers to elements while the array grows. Touching an
// index past the end grows the array to that index + 1.
#include <cstdint>
#include <new>

#include "engine/runtime/CoreVect.h"

template <class T>
class CoreBarr {
 public:
  CoreBarr() = default;
  CoreBarr(const CoreBarr&) = delete;
  CoreBarr& operator=(const CoreBarr&) = delete;
  ~CoreBarr() { clear(); }

  // at: the element in box `i`, growing the array to `i + 1` elements first
  // when `i` is not below the count.
  T& at(uint32_t i) {
    if (i >= count_) {
      if (i == UINT32_MAX) throw std::bad_alloc();
      grow(i + 1);
    }
    return **boxes_.at(i);
  }

  // grow: extend to `n` elements, keeping the existing boxes where they are.
  // A box table smaller than `n` is replaced by one at least twice as large,
  // so that growing one element at a time costs linear time in all. When an
  // allocation fails the exception propagates and the array is left as it
  // was.
  void grow(uint32_t n) {
    if (count_ == 0) {
      resize(n);
      return;
    }
    if (count_ >= n) return;
    uint32_t slots = boxes_.count();
    if (slots < n) {
      const uint32_t doubled = slots <= UINT32_MAX / 2 ? slots * 2 : UINT32_MAX;
      const uint32_t want = doubled > n ? doubled : n;
      boxes_.grow(want);
      for (uint32_t i = slots; i < want; ++i) *boxes_.at(i) = nullptr;
    }
    fill(count_, n);
    count_ = n;
  }

  // resize: destroy every element, then make `n` fresh default elements.
  // Existing elements are never kept. On failure the array is left empty.
  void resize(uint32_t n) {
    relall();
    if (n == 0) return;
    boxes_.resize(n);  // n null slots
    try {
      fill(0, n);
    } catch (...) {
      boxes_.clear();
      throw;
    }
    count_ = n;
  }

  // relall: destroy every element and its box in index order and free the box
  // table; the count becomes 0.
  void relall() noexcept {
    if (count_ != 0) {
      for (uint32_t i = 0; i < count_; ++i) delete *boxes_.at(i);
      boxes_.clear();
    }
    count_ = 0;
  }

  // clear: relall, then free the box table if one is still held.
  void clear() noexcept {
    relall();
    boxes_.clear();
  }

  uint32_t count() const noexcept { return count_; }

 private:
  // New default boxes for the slots from..to-1, which must hold null. When
  // one cannot be made, the boxes made by this call are freed again and their
  // slots set back to null before the exception leaves.
  void fill(uint32_t from, uint32_t to) {
    uint32_t i = from;
    try {
      for (; i < to; ++i) *boxes_.at(i) = new T();
    } catch (...) {
      for (uint32_t k = from; k < i; ++k) {
        delete *boxes_.at(k);
        *boxes_.at(k) = nullptr;
      }
      throw;
    }
  }

  uint32_t count_ = 0;
  CoreVect<T*> boxes_;
};
