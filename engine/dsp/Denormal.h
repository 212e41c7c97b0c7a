#pragma once
// Denormal guards for recursive filter states: a double whose exponent field
// is zero (zero or a denormal) is replaced by +0.0, so feedback paths never
// decay into the slow denormal range, whatever the thread's FPU mode.
#include <cstdint>
#include <cstring>

// flushd: v, or 0.0 when v is zero or denormal.
inline double flushd(double v) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0 ? 0.0 : v;
}
