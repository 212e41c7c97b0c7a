#pragma once
// Shared inside the bridge: FFTW's planner is not re-entrant, so every plan is
// made and destroyed under one lock (executing plans needs none).
#include <fftw3.h>

#include <mutex>

namespace tvcubr {

std::mutex& plannerLock();

// isPow2: F is a power of two of at least 2.
inline bool isPow2(int32_t f) { return f >= 2 && (f & (f - 1)) == 0; }

// flushf: a float whose exponent bits are all zero (zero or denormal) becomes +0.
inline float flushf(float v) {
  return (v > -1.17549435e-38f && v < 1.17549435e-38f) ? 0.0f : v;
}

}  // namespace tvcubr
