/*
 * Reads the system's monotonic clock in whole milliseconds; the 32-bit count is the 64-bit one
 * truncated.
 */
#include "engine/platform/Clock.h"

#include <time.h>

namespace plat {

uint64_t monoMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t tickMs() noexcept { return static_cast<uint32_t>(monoMs()); }

}  // namespace plat
