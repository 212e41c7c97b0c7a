#pragma once
// Monotonic millisecond clocks of the portable layer.
#include <cstdint>

namespace plat {

// tickMs: milliseconds of the monotonic clock, truncated to 32 bits so that it
// wraps like a 32-bit millisecond tick counter (about every 49.7 days).
// Differences taken in uint32_t arithmetic stay correct across the wrap.
uint32_t tickMs() noexcept;

// monoMs: milliseconds of the monotonic clock as a 64-bit count; never wraps.
uint64_t monoMs() noexcept;

}  // namespace plat
