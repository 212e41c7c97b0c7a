#pragma once
// CoreVfif: a locked ring of doubles that one thread fills one value at a
// time and another drains in batches (meter and scope values between the
// controller and the editor). When the ring is full the oldest value is
// dropped. Every access to the ring and its indexes is under the queue's
// lock; the batch array and cursor belong to the reader alone.
#include <cstdint>

#include "engine/dsp/CoreDarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreVfif {
 public:
  CoreVfif() = default;
  CoreVfif(const CoreVfif&) = delete;
  CoreVfif& operator=(const CoreVfif&) = delete;

  // setup: name, and both arrays sized to c + 1 (c values queued at
  // most); with `full` the ring starts full of zeros. Set-up time only, before
  // the two threads start.
  void setup(CoreStrg name, CoreHndl<CorePool> pool, int32_t c, bool full);
  // push_: append x under the lock, dropping the oldest value when full.
  void push_(double x) noexcept;
  // drain: move up to n queued values (n <= 0: all) into the batch array
  // under the lock; resets the cursor and returns the number taken.
  int32_t drain(int32_t n) noexcept;
  // next: the reader's next batch value (batch[cursor++]); the caller stays
  // within the count drain returned.
  double next() noexcept { return batch_.data[cursor_++]; }
  // rplay: replay: puts the replay cursor on the read index advanced by `g`
  // places (wrapping past the capacity; a negative g counts as 0), so that a
  // reader can walk the queued values again without taking them.
  void rplay(int32_t g) noexcept;
  // again: the value under the replay cursor, which then moves on (wrapping).
  double again() noexcept;
  // oldest: the oldest queued value in place; the caller holds lock().
  double oldest() const noexcept { return ring_.data[read_]; }
  // size: the number of queued values; the caller holds lock().
  int32_t size() const noexcept { return (write_ - read_ + cap_ + 1) % (cap_ + 1); }
  CoreSema& lock() noexcept { return lock_; }
  const CoreStrg& name() const noexcept { return name_; }
  int32_t capacity() const noexcept { return cap_; }

 private:
  CoreStrg name_;
  CoreDarr ring_;
  CoreDarr batch_;
  int32_t write_ = 0;
  int32_t read_ = 0;
  int32_t cap_ = 0;     // the last ring index
  int32_t cursor_ = 0;  // reader's position in the batch
  int32_t replay_ = 0;  // replay cursor in the ring
  CoreSema lock_;
};
