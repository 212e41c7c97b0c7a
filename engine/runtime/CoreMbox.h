#pragma once
// CoreMbox: a small cell holding one value (a flag or a state number) that
// several threads read and write, with a value lock for owners that read and
// change it in several steps and a second lock that travels with the cell for
// its owner's use. The value itself is atomic: a plain read or write never
// takes a lock, so the audio thread may read and set cells. Made on the heap
// with both locks free and shared through CoreHndl<CoreMbox>.
#include <atomic>
#include <cstdint>

#include "engine/runtime/CoreSema.h"

class CoreMbox {
 public:
  CoreMbox() = default;
  explicit CoreMbox(int32_t value) noexcept : value_(value) {}
  CoreMbox(const CoreMbox&) = delete;
  CoreMbox& operator=(const CoreMbox&) = delete;

  // value: reads the value (one atomic load, no lock).
  int32_t value() const noexcept { return value_.load(std::memory_order_acquire); }
  // store: writes the value (one atomic store, no lock).
  void store(int32_t v) noexcept { value_.store(v, std::memory_order_release); }
  // valueLock: the lock guarding the value, for owners that read and change
  // it in one step.
  CoreSema& valueLock() noexcept { return lock_; }
  // ownerLock: the second lock, guarding whatever the owner pairs with the cell.
  CoreSema& ownerLock() noexcept { return owner_; }
  // The atomic value itself, for a change made in one atomic step (+=) or in
  // several while holding valueLock.
  std::atomic<int32_t>& raw() noexcept { return value_; }

 private:
  std::atomic<int32_t> value_{0};
  CoreSema lock_;
  CoreSema owner_;
};
