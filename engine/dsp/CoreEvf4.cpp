/*
 * Follows peaks with two envelopes that share a decay and holds their largest sum until the first
 * block after a reading.
 */
#include "engine/dsp/CoreEvf4.h"

void CoreEvf4::init_(float rate, int32_t) {
  restart_ = true;
  h_ = g_ = hold_ = 0.0f;
  a_ = cA_ / rate;
  b_ = cB_ / rate;
  r_ = 1.0f - cR_ / rate;
  scale_ = cScale_;
}

void CoreEvf4::procs(const float* in, int32_t count) noexcept {
  float c = restart_ ? 0.0f : hold_;
  restart_ = false;
  float h = clampf(h_, 0.0f, 20.0f), g = clampf(g_, 0.0f, 20.0f);
  const float A = a_, B = b_, r = r_;
  const int32_t groups = count / 4;
  for (int32_t n = 0; n < groups; ++n, in += 4) {
    // Decay is applied once per group, attacks per sample.
    h *= r;
    g *= r;
    for (int32_t i = 0; i < 4; ++i) {
      const float m = std::fabs(in[i]);
      // A NaN sample fails both comparisons and leaves the envelopes unchanged.
      if (m > h) h = h + (m - h) * A;
      if (m > g) g = g + (m - g) * B;
    }
    c = std::max(c, h + g);
  }
  hold_ = c;
  h_ = h + 1e-10f;
  g_ = g + 1e-10f;
}

float CoreEvf4::read_() noexcept {
  restart_ = true;
  return scale_ * hold_;
}
