/*
 * Tracks the correlation of two channels through running averages of their product and squares,
 * which read_ normalises.
 */
#include "engine/dsp/CoreEf11.h"

void CoreEf11::init_(float rate, int32_t) {
  f_ = 12560.0f / rate;
  g_ = 1.0f / (0.3f * rate);
}

void CoreEf11::prcs2(const float* first, const float* second, int32_t count) noexcept {
  float a = a_, b = b_, c = c_, d = d_, e = e_;
  const float f = f_, g = g_;
  for (int32_t i = 0; i < count; ++i) {
    a = a + (first[i] - a) * f + 1e-20f;
    b = b + (second[i] - b) * f + 1e-20f;
    c = c + (a * b - c) * g;
    d = d + (a * a - d) * g;
    e = e + (b * b - e) * g;
  }
  // A NaN or infinity would persist in these recursive states, so each is reset to 0 at block end.
  auto fin = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  a_ = fin(a);
  b_ = fin(b);
  c_ = fin(c) + 1e-10f;
  d_ = fin(d) + 1e-10f;
  e_ = fin(e) + 1e-10f;
}

// The constant under the root keeps the divisor above zero on silence.
float CoreEf11::read_() noexcept { return c_ / std::sqrt(d_ * e_ + 1e-10f); }

void CoreEf11::reset() { a_ = b_ = c_ = d_ = e_ = 0.0f; }
