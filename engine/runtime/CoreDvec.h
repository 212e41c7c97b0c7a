#pragma once
// CoreDvec<T>: counted array (a CoreVect<T>) followed by one inline default
// element that stands in for every index out of range. Sizing and clearing are
// those of CoreVect<T>; they never touch the default element.
#include <cstdint>

#include "engine/runtime/CoreVect.h"

template <class T>
class CoreDvec : public CoreVect<T> {
 public:
  CoreDvec() = default;

  // at: address of element `i` when it is in range, otherwise of the default
  // element. Never fails; a value written through an out-of-range index is
  // read back by every later out-of-range access.
  T* at(int32_t i) noexcept {
    if (i >= 0 && static_cast<uint32_t>(i) < this->count()) return CoreVect<T>::at(static_cast<uint32_t>(i));
    return &def_;
  }
  const T* at(int32_t i) const noexcept {
    if (i >= 0 && static_cast<uint32_t>(i) < this->count()) return CoreVect<T>::at(static_cast<uint32_t>(i));
    return &def_;
  }

  // Members are destroyed before the base, so the default element goes first
  // and then the elements.
 private:
  T def_{};
};
