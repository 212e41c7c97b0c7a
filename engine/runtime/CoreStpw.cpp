/*
 * Accumulates elapsed time and work units under one lock, so that sum and count can be read while
 * other threads add.
 */
#include "engine/runtime/CoreStpw.h"

#include "engine/runtime/CoreLock.h"

void CoreStpw::mark(bool start, int32_t n) noexcept {
  // Read before locking, so a stop mark does not count its own wait for the lock.
  const double now = static_cast<double>(clock_());
  CoreLock g(lock_);
  if (start) {
    start_ = now;
  } else {
    count_ += n;
    sum_ += now - start_;
  }
}

void CoreStpw::add(double ms, int32_t n) noexcept {
  CoreLock g(lock_);
  sum_ += ms;
  count_ += n;
}

double CoreStpw::sum() noexcept {
  CoreLock g(lock_);
  return sum_;
}

int32_t CoreStpw::count() noexcept {
  CoreLock g(lock_);
  return count_;
}
