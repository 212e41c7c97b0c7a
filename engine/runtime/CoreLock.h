#pragma once
// CoreLock: scoped guard of a CoreSema. Takes the lock when made and gives it
// back when the scope is left (also by an exception), unless the holder
// released it early.
#include <cstdint>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockCheck.h"

class CoreLock {
 public:
  // CoreLock: takes `lock` (waiting as long as it takes); `site` is a number
  // naming the place that took it, kept for inspection and, with `where`,
  // named by the lock-order check of the checking builds (LockRank.h). A
  // null lock guards nothing.
  // (The place is taken with the compilers' built-ins: the fuzzing build's
  // clang has no std::source_location over this standard library.)
  explicit CoreLock(CoreSema* lock, int32_t site = 0, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) noexcept
      : lock_(lock), site_(site) {
    if (lock_ == nullptr) return;
    if constexpr (lockcheck::kOn) lockcheck::site(site, file, static_cast<uint32_t>(line));
    lock_->acqre();
  }
  explicit CoreLock(CoreSema& lock, int32_t site = 0, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) noexcept
      : CoreLock(&lock, site, file, line) {}
  // CoreLock(lock, site, adopted): takes charge of a lock the caller already
  // holds (as after a successful tryac) and gives it back at scope end.
  enum Adopt { adopted };
  CoreLock(CoreSema* lock, int32_t site, Adopt) noexcept : lock_(lock), site_(site) {}
  ~CoreLock() { relse(); }
  CoreLock(const CoreLock&) = delete;
  CoreLock& operator=(const CoreLock&) = delete;

  // relse: gives the lock back now; the guard then does nothing at scope end.
  void relse() noexcept {
    if (!released_ && lock_ != nullptr) lock_->relse();
    released_ = true;
  }
  // released: the guard no longer holds its lock.
  bool released() const noexcept { return released_ || lock_ == nullptr; }
  int32_t site() const noexcept { return site_; }

 private:
  CoreSema* lock_;
  int32_t site_;
  bool released_ = false;
};
