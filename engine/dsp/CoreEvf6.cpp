/*
 * Smooths the squared signal twice and holds the largest resulting level, which the first block
 * after a reading replaces.
 */
#include "engine/dsp/CoreEvf6.h"

void CoreEvf6::init_(float rate, int32_t) {
  restart_ = true;
  c_ = d_ = hold_ = 0.0f;
  k_ = 9.72f / rate;
}

void CoreEvf6::procs(const float* in, int32_t count) noexcept {
  float c = clampf(c_, 0.0f, 50.0f), d = clampf(d_, 0.0f, 50.0f);
  const float k = k_, k4 = 4.0f * k_;
  const int32_t groups = count / 4;
  for (int32_t n = 0; n < groups; ++n, in += 4) {
    for (int32_t i = 0; i < 4; ++i) c = c + (in[i] * in[i] - c) * k;
    d = d + k4 * (c - d);
  }
  if (std::isnan(c)) c = 0.0f;
  if (std::isnan(d)) d = 0.0f;
  c_ = c + 1e-20f;
  d_ = d + 1e-20f;
  // A sine of peak 0.5 has mean square 0.125, so sqrt(0.25) reads 0.5.
  const float v = std::sqrt(2.0f * d);
  if (restart_) {
    restart_ = false;
    hold_ = v;
  } else if (v > hold_) {
    hold_ = v;
  }
}

float CoreEvf6::read_() noexcept {
  restart_ = true;
  return hold_;
}

void CoreEvf6::reset() {
  c_ = d_ = hold_ = 0.0f;
  // No restart is needed: hold_ is 0, so any positive level replaces it.
  restart_ = false;
}
