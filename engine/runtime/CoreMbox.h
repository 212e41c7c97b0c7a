#pragma once
// CoreMbox: a small locked cell holding one value (a flag or a state number)
// that several threads read and write, with a second lock that travels with
// the cell for its owner's use. Made on the heap with both locks free and
// shared through CoreHndl<CoreMbox>.
#include <cstdint>

#include "engine/runtime/CoreSema.h"

class CoreMbox {
 public:
  CoreMbox() = default;
  explicit CoreMbox(int32_t value) noexcept : value_(value) {}
  CoreMbox(const CoreMbox&) = delete;
  CoreMbox& operator=(const CoreMbox&) = delete;

  // value: reads the value under the value lock.
  int32_t value() noexcept {
    lock_.acqre();
    const int32_t v = value_;
    lock_.relse();
    return v;
  }
  // store: writes the value under the value lock.
  void store(int32_t v) noexcept {
    lock_.acqre();
    value_ = v;
    lock_.relse();
  }
  // valueLock: the lock guarding the value, for owners that read and change
  // it in one step.
  CoreSema& valueLock() noexcept { return lock_; }
  // ownerLock: the second lock, guarding whatever the owner pairs with the cell.
  CoreSema& ownerLock() noexcept { return owner_; }
  // Raw value; only while holding valueLock.
  int32_t& raw() noexcept { return value_; }

 private:
  int32_t value_ = 0;
  CoreSema lock_;
  CoreSema owner_;
};
