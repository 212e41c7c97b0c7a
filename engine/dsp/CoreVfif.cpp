/*
 * Passes doubles through a ring in which equal read and write indexes mean empty, so one slot
 * stays spare. A push that catches up with the read index moves that index on. Draining copies
 * into a batch array as long as the ring, which the reader then walks without the lock.
 */
#include "engine/dsp/CoreVfif.h"

#include <algorithm>

#include "engine/runtime/CoreLock.h"

void CoreVfif::setup(CoreStrg name, CoreHndl<CorePool> pool, int32_t c, bool full) {
  if (name.tagged()) name_ = name;
  if (c < 0) c = 0;
  CoreLock guard(lock_);
  ring_.resize(pool, c + 1);
  batch_.resize(pool, c + 1);
  write_ = 0;
  // For c = 3, write 0 and read 1 make size() give (0 - 1 + 4) % 4 = 3.
  read_ = full ? std::min(c, 1) : 0;
  cap_ = c;
  cursor_ = 0;
  replay_ = 0;
}

void CoreVfif::push_(double x) noexcept {
  CoreLock guard(lock_);
  if (ring_.data == nullptr) return;
  ring_.data[write_] = x;
  write_ = write_ >= cap_ ? 0 : write_ + 1;
  if (write_ == read_) read_ = read_ >= cap_ ? 0 : read_ + 1;
}

int32_t CoreVfif::drain(int32_t n) noexcept {
  cursor_ = 0;
  CoreLock guard(lock_);
  if (ring_.data == nullptr) return 0;
  int32_t taken = 0;
  while (read_ != write_ && (n <= 0 || taken < n)) {
    batch_.data[taken++] = ring_.data[read_];
    read_ = read_ >= cap_ ? 0 : read_ + 1;
  }
  return taken;
}

void CoreVfif::rplay(int32_t g) noexcept {
  CoreLock guard(lock_);
  const int64_t slots = static_cast<int64_t>(cap_) + 1;
  replay_ = static_cast<int32_t>((read_ + (g > 0 ? g % slots : 0)) % slots);
}

double CoreVfif::again() noexcept {
  CoreLock guard(lock_);
  if (ring_.data == nullptr) return 0.0;
  const double v = ring_.data[replay_];
  replay_ = replay_ >= cap_ ? 0 : replay_ + 1;
  return v;
}
