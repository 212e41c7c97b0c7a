#pragma once
// CoreVect<T>: counted array of values that owns its elements. `resize` drops
// the whole contents and makes fresh default elements; `grow` keeps them.
#include <cassert>
#include <concepts>
#include <cstdint>
#include <stdexcept>

template <class T>
class CoreVect {
 public:
  CoreVect() = default;
  // Storage for `n` default elements (none for 0).
  explicit CoreVect(uint32_t n) { resize(n); }
  CoreVect(const CoreVect&) = delete;
  CoreVect& operator=(const CoreVect&) = delete;
  ~CoreVect() { clear(); }

  // resize: destroy every element (last to first), then make `n` fresh
  // default elements (first to last). Nothing survives, even when `n` equals
  // the old count. Defaults are value-initialised: numbers and pointers are
  // 0, class types get their default constructor. When the allocation fails
  // the exception propagates and the array is left empty.
  void resize(uint32_t n) {
    clear();
    if (n == 0) return;
    items_ = new T[n]();
    count_ = n;
  }

  // clear: destroy every element and free the storage; the count becomes 0.
  void clear() noexcept {
    delete[] items_;  // destroys from the last element to the first
    items_ = nullptr;
    count_ = 0;
  }

  // grow: keep the contents and extend the array to `n` elements; never
  // shrinks. Added elements of plain value types are left uninitialised. On
  // failure the array is unchanged.
  void grow(uint32_t n) {
    if (n <= count_) return;
    T* fresh = new T[n];
    try {
      for (uint32_t i = 0; i < count_; ++i) fresh[i] = items_[i];
    } catch (...) {
      delete[] fresh;
      throw;
    }
    delete[] items_;
    items_ = fresh;
    count_ = n;
  }

  // cpyfr: grow to `n` and copy the first `n` elements of `other` in. An
  // `other` with fewer than `n` elements throws std::out_of_range and changes
  // nothing.
  void cpyfr(uint32_t n, const CoreVect& other) {
    if (other.count_ < n) throw std::out_of_range("CoreVect: cpyfr source too short");
    if (&other == this) return;
    grow(n);
    for (uint32_t i = 0; i < n; ++i) items_[i] = other.items_[i];
  }

  // copy: resize to the other array's count and assign every element. An
  // element type that carries a construction tag (the value string) is copied
  // only from tagged source elements; an untagged one leaves the new element
  // at its default. Copying an array into itself changes nothing.
  void copy(const CoreVect& other) {
    if (&other == this) return;
    resize(other.count_);
    for (uint32_t i = 0; i < count_; ++i) {
      if constexpr (requires(const T& t) { { t.tagged() } -> std::convertible_to<bool>; }) {
        if (!other.items_[i].tagged()) continue;
      }
      items_[i] = other.items_[i];
    }
  }

  // at: address of element `i`; no bounds check beyond a debug assertion.
  T* at(uint32_t i) noexcept {
    assert(i < count_);
    return items_ + i;
  }
  const T* at(uint32_t i) const noexcept {
    assert(i < count_);
    return items_ + i;
  }

  uint32_t count() const noexcept { return count_; }

 private:
  uint32_t count_ = 0;
  T* items_ = nullptr;
};
