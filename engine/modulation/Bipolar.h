#pragma once
// The mapping by which a bipolar modulation value (-1..+1) becomes a unipolar
// one (0..1), with the engine's rule that a zero or denormal result is stored
// as exactly 0.
#include <cmath>

#include "engine/dsp/Denormal.h"

// bip2uni: bipolar to unipolar: (x + 1) / 2, flushed to 0 when zero or
// denormal.
inline double bip2uni(double x) noexcept { return flushd((x + 1.0) * 0.5); }

// bipwrap: wraps a value into -1..+1: values inside (both ends included)
// pass unchanged; others are taken modulo the period 2 (1.5 gives -0.5, 3
// gives -1, -1.5 gives 0.5).
inline double bipwrap(double x) noexcept {
  if (x >= -1.0 && x <= 1.0) return x;
  const double u = flushd((x + 1.0) * 0.5);
  const double f = flushd(u - std::floor(u));
  return flushd(2.0 * f - 1.0);
}
