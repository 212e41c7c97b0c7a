/*
 * Each block's largest square becomes a peak that renews the hold, uses up hold time or lets the
 * reading decay, so the meter moves once per procs call.
 */
#include "engine/dsp/CoreEvf7.h"

void CoreEvf7::init_(float rate, int32_t) {
  hold_ = 0.0f;
  counter_ = 0;
  last_ = 0;
  fall_ = 0.0f;
  rate_ = rate;
  k_ = 9.72f / rate;
  holdLen_ = static_cast<int32_t>(0.5f * rate + 0.5f);
}

void CoreEvf7::procs(const float* in, int32_t count) noexcept {
  if (count != last_) {
    fall_ = std::pow(10.0f, -0.75f * static_cast<float>(count) / rate_);  // 15 dB per second
    last_ = count;
  }
  float m = 0.0f;
  const int32_t groups = count / 4;
  for (int32_t i = 0; i < groups * 4; ++i) m = std::max(m, in[i] * in[i]);
  // std::max skips a NaN here, so only an infinite square ends up as silence.
  if (!std::isfinite(m)) m = 0.0f;
  const float p = std::sqrt(m);
  if (p >= hold_) {
    counter_ = holdLen_;
    hold_ = p;
  } else if (counter_ > 0) {
    counter_ -= count;
  } else {
    hold_ = hold_ * fall_ + 1e-10f;
  }
}

void CoreEvf7::reset() {
  hold_ = 0.0f;
  counter_ = 0;
}
