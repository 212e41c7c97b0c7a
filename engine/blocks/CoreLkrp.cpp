/*
 * Runs a ring of len_ dB gains: a tick writes at pos_, walks back lowering earlier entries, then
 * advances onto the oldest one and returns it as a linear factor.
 */
#include "engine/blocks/CoreLkrp.h"

#include <algorithm>
#include <cmath>

void CoreLkrp::setup(int32_t m) {
  if (m < 0) m = 0;
  buf_.allcz(pool_, m + 1, "CoreLkrp");
  pos_ = 0;
  len_ = m + 1;
  last_ = m;
  ramp_ = m;
  stepf_ = 1.0 / (static_cast<double>(m) + 1.0);
}

void CoreLkrp::ramp(int32_t n) noexcept {
  ramp_ = std::clamp(n, 0, last_);
  stepf_ = 1.0 / (static_cast<double>(ramp_) + 1.0);
}

void CoreLkrp::clear() noexcept {
  double* b = buf_.dbl();
  for (int32_t i = 0; i < len_; ++i) b[i] = 0.0;
}

double CoreLkrp::tick_(double g) noexcept {
  if (buf_.dbl() == nullptr) return g;
  const double a = std::fabs(g);
  return tickd(a >= 1e-50 ? 8.685889638065037 * std::log(a) : -1000.0);
}

double CoreLkrp::tickd(double c) noexcept {
  double* b = buf_.dbl();
  if (b == nullptr) return std::exp(c * 0.1151292546497);
  b[pos_] = c;
  // With ramp_ 3 and c = -8 the step is +2, so the line offered to the three earlier entries is
  // -6, -4, -2.
  const double step = -c * stepf_;
  double d = c;
  int32_t i = pos_;
  for (int32_t k = 0; k < ramp_; ++k) {
    i = i == 0 ? last_ : i - 1;
    d += step;
    if (d >= b[i]) break;
    b[i] = d;
  }
  pos_ = pos_ >= last_ ? 0 : pos_ + 1;
  return b[pos_] == 0.0 ? 1.0 : std::exp(b[pos_] * 0.1151292546497);
}
