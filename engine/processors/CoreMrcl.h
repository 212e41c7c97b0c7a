#pragma once
// CoreMrcl: result cell of the chain worker: the change count the members
// were last prepared for, under a lock of its own. The control step compares
// it with the worker's change count to tell whether a re-preparation is due.
#include <cstdint>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreSema.h"

class CoreMrcl {
 public:
  CoreMrcl() = default;
  CoreMrcl(const CoreMrcl&) = delete;
  CoreMrcl& operator=(const CoreMrcl&) = delete;

  // get: the stored count.
  int32_t get() noexcept {
    CoreLock g(lock);
    return value;
  }
  // put: stores a count.
  void put(int32_t v) noexcept {
    CoreLock g(lock);
    value = v;
  }

  int32_t value = 0;
  CoreSema lock;
};
