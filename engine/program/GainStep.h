#pragma once
// Gain and rate arithmetic of the program's control step: the gain factor of
// a gain variable, the rise and fall limits of successive factors, and the
// kernel-rate countdown. Plain functions on the caller's state; no
// allocation, no locks.
#include <cmath>
#include <cstdint>

#include "engine/dsp/Denormal.h"
#include "engine/runtime/NumUtil.h"

// Factor of a gain variable at 1.0: 96.32 dB.
inline constexpr double kGainTop = 65463.61740672747;

// gainfac: the factor of a gain variable's value v: v x kGainTop, where
// exactly 0.5 counts as 0; a zero or denormal factor gives 1, so 0 and 0.5
// are both unity.
inline double gainfac(double v) noexcept {
  const double x = v == 0.5 ? 0.0 : v;
  const double g = flushd(x * kGainTop);
  return g == 0.0 ? 1.0 : g;
}

// gainrise: with a step s > 0, a factor g above the previous one p rises at
// most to p x s; a lower factor is taken at once. `prev` becomes the result.
inline double gainrise(double g, double& prev, double step) noexcept {
  if (step > 0.0 && g > prev) g = std::fmin(g, prev * step);
  prev = g;
  return g;
}

// gainfall: with a step s > 0, a factor g below the previous one p falls at
// most to p x inv (inv = 1 / s); a higher factor is taken at once. `prev`
// becomes the result.
inline double gainfall(double g, double& prev, double step, double inv) noexcept {
  if (step > 0.0 && g < prev) g = std::fmax(g, prev * inv);
  prev = g;
  return g;
}

// ratecount: advances the kernel-rate countdown by one control period (its
// integer part); true when it wrapped below 0, when it is raised by the rate
// until it is 0 or more again (0 for a rate of 0), so it stays bounded
// whatever the period.
inline bool ratecount(int32_t& countdown, double period, int32_t rate) noexcept {
  const int64_t p = truncsat(period, -INT32_MAX, INT32_MAX);
  int64_t c = static_cast<int64_t>(countdown) - p;
  if (c >= 0) {
    countdown = static_cast<int32_t>(c < INT32_MAX ? c : INT32_MAX);
    return false;
  }
  if (rate <= 0) {
    c = 0;
  } else {
    c %= rate;  // in (-rate, 0]
    if (c < 0) c += rate;
  }
  countdown = static_cast<int32_t>(c);
  return true;
}
