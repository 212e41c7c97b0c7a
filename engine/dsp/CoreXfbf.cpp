/*
 * Crossfades by weighting a stored buffer against the samples already in the output, according to
 * a running position. Filling and blending work on one channel per call. Blending never touches
 * the position member, so the owner can start both channels from the same value and then store the
 * returned one.
 */
#include "engine/dsp/CoreXfbf.h"

#include <algorithm>

#include "engine/runtime/NumUtil.h"

void CoreXfbf::setup(CoreHndl<CorePool> pool, int32_t fade, int32_t start, int32_t samples, CoreStrg name) {
  pool_ = pool;
  length_ = std::max(fade, 0);
  start_ = start;
  end_ = start + length_;
  channels_ = 2;
  a_.resze(pool_, std::max(samples, 1), channels_);
  b_.resze(pool_, std::max(samples, 1), channels_);
  fade_.resize(static_cast<uint32_t>(length_));
  if (length_ > 0) fadecrv(length_, fade_.at(0), 1);
  if (name.tagged()) name_ = name;
  position = 0;
}

void CoreXfbf::fillc(const double* source, int32_t count, int16_t channel, CoreAbuf& buffer) noexcept {
  double* dst = buffer.chanl(channel);
  if (dst == nullptr) return;
  const int32_t n = std::clamp(count, 0, buffer.samples());
  std::copy(source, source + n, dst);
}

int32_t CoreXfbf::blend(double* output, int32_t count, int16_t channel, const CoreAbuf& buffer,
                        int32_t position) const noexcept {
  const double* src = buffer.chanl(channel);
  if (src == nullptr) return position;
  const int32_t n = std::clamp(count, 0, buffer.samples());
  for (int32_t i = 0; i < n; ++i, ++position) {
    double x;
    // With start 100 and fade 50, position 99 has weight 1, 100 to 149 read table entries 0 to 49,
    // and 150 has weight 0.
    if (position < start_)
      x = 1.0;
    else if (position < end_)
      x = *fade_.at(static_cast<uint32_t>(position - start_));
    else
      x = 0.0;
    output[i] = x * src[i] + (1.0 - x) * output[i];
  }
  return position;
}
