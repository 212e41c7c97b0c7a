/*
 * Keeps the largest oversampled magnitude across blocks; read_ leaves it in place and the next
 * procs clears it, so two readings in a row agree.
 */
#include "engine/dsp/CoreEvf3.h"

#include "engine/dsp/Oversample4.h"

void CoreEvf3::init_(float rate, int32_t block) {
  restart_ = true;
  ovs4init(rs_, buf_, rate, block);
}

void CoreEvf3::procs(const float* in, int32_t count) noexcept {
  if (restart_) {
    peak_ = 0.0f;
    restart_ = false;
  }
  const int32_t sub = ovs4block(buf_);
  float p = peak_;
  // A sub of 0 would leave done unchanged and loop forever, hence the second condition.
  for (int32_t done = 0; done < count && sub > 0;) {
    const int32_t n = std::min(sub, count - done);
    const int32_t made = ovs4run(rs_, buf_, in + done, n);
    for (int32_t i = 0; i < made; ++i) p = std::max(p, std::fabs(buf_[static_cast<size_t>(i)]));
    done += n;
  }
  peak_ = p;
}

float CoreEvf3::read_() noexcept {
  restart_ = true;
  return peak_;
}

void CoreEvf3::reset() {
  restart_ = true;
  peak_ = 0.0f;
}
