/*
 * Tracks the absolute signal with a slow and a fast envelope, both lifted by part of the distance
 * to a larger sample and decayed once per frame. read_ only asks for a restart, so the reading
 * stands until the next follow replaces it with its own maximum instead of comparing.
 */
#include "engine/dsp/CoreEvf9.h"

void CoreEvf9::setBallistics(float rate, int32_t per) {
  const float q = 1.0f / static_cast<float>(per);  // 0.25 when oversampled 4 times
  restart_ = true;
  h_ = g_ = 0.0f;
  a_ = per == 1 ? 4000.0f / rate : q * 4000.0f / rate;
  b_ = per == 1 ? 17200.0f / rate : q * 17200.0f / rate;
  r_ = per == 1 ? 1.0f - 7.0f / rate : 1.0f - q * 7.0f / rate;
  scale_ = 0.502f;
}

void CoreEvf9::init_(float rate, int32_t) { setBallistics(rate, 1); }

void CoreEvf9::follow(const float* v, int32_t frames, int32_t per) {
  float S = 0.0f;
  float h = clampf(h_, 0.0f, 20.0f), g = clampf(g_, 0.0f, 20.0f);
  const float A = a_, B = b_, r = r_;
  for (int32_t n = 0; n < frames; ++n, v += per) {
    h *= r;
    g *= r;
    for (int32_t i = 0; i < per; ++i) {
      const float m = std::fabs(v[i]);
      if (m > h) h = h + (m - h) * A;
      if (m > g) g = g + (m - g) * B;
    }
    S = std::max(S, h + g);
  }
  // The offset keeps a decaying envelope out of the slow denormal range when the input is silent.
  h_ = h + 1e-20f;
  g_ = g + 1e-20f;
  if (restart_) {
    hold_ = scale_ * S;
    restart_ = false;
  } else {
    hold_ = std::max(hold_, scale_ * S);
  }
}

void CoreEvf9::procs(const float* in, int32_t count) noexcept {
  // A block of no samples still ends a hold that a reading asked to restart:
  // the new hold starts at 0.
  follow(in, std::max(count, 0), 1);
}

float CoreEvf9::read_() noexcept {
  restart_ = true;
  return hold_;
}

void CoreEvf9::reset() {
  restart_ = true;
  hold_ = 0.0f;
}
