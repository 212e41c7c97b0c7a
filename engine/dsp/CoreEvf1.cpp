/*
 * Follows the rectified signal with two coupled smoothers and holds the largest slow value; read_
 * only sets restart_, so the next procs begins a new hold.
 */
#include "engine/dsp/CoreEvf1.h"

#include <limits>

void CoreEvf1::init_(float rate, int32_t) {
  restart_ = true;
  d_ = e_ = hold_ = 0.0f;
  k_ = 11.1f / rate;
  scale_ = 2.3565f;
}

void CoreEvf1::procs(const float* in, int32_t count) noexcept {
  float c = restart_ ? 0.0f : hold_;
  restart_ = false;
  float d = clampf(d_, -20.0f, 20.0f);
  float e = clampf(e_, -20.0f, 20.0f);
  const float k = k_, k4 = 4.0f * k_;
  const int32_t groups = count / 4;
  for (int32_t g = 0; g < groups; ++g, in += 4) {
    const float half = 0.5f * e;
    d = d + (std::fabs(in[0]) - half - d) * k;
    d = d + (std::fabs(in[1]) - half - d) * k;
    d = d + (std::fabs(in[2]) - half - d) * k;
    d = d + (std::fabs(in[3]) - half - d) * k;
    // Runs once per four samples, hence the fourfold coefficient; ten samples make two groups and
    // the last two are not read.
    e = e + k4 * (d - e);
    c = std::max(c, e);
  }
  // std::max(c, e) passes over a NaN e, so a non-finite follower is reported as an infinite hold.
  if (!std::isfinite(d)) {
    d = 0.0f;
    c = std::numeric_limits<float>::infinity();
  }
  d_ = d;
  if (std::isfinite(e)) {
    e_ = e + 1e-10f;
    hold_ = c;
  } else {
    e_ = 0.0f;
    hold_ = std::numeric_limits<float>::infinity();
  }
}

float CoreEvf1::read_() noexcept {
  restart_ = true;
  return scale_ * hold_;
}
