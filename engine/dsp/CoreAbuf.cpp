/*
 * Keeps one pool block per channel and moves, scales and converts the samples in them. resze is
 * the single place where blocks are taken, and relall gives them back, both on a new size and at
 * the end. The sample loops rely on the sizes resze recorded and do no range checks of their own,
 * while the capture functions enlarge the target first when it is too small.
 */
#include "engine/dsp/CoreAbuf.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/CoreAnsx.h"

CoreAbuf::CoreAbuf(CoreHndl<CorePool> pool, int32_t samples, int16_t channels) {
  resze(pool, samples, channels);
}

CoreAbuf::~CoreAbuf() { relall(); }

void CoreAbuf::relall() noexcept {
  if (pool_.valid()) {
    // Walks the table's own count, not channels_, which is still 0 when resze fails part-way.
    // pool_ stays bound, so a later capture can resize on it.
    for (uint32_t c = 0; c < chans_.count(); ++c) pool_->giveb(*chans_.at(c));
  }
  chans_.clear();
  samples_ = 0;
  channels_ = 0;
}

void CoreAbuf::resze(CoreHndl<CorePool> pool, int32_t samples, int16_t channels) {
  // The old blocks go back to the pool they came from before the buffer is
  // bound to another one.
  relall();
  if (!pool.valid()) throw CoreAnsx(CoreStrg(""));
  pool_ = pool;
  samples = std::max<int32_t>(samples, 0);
  channels = std::max<int16_t>(channels, 0);
  chans_.resize(static_cast<uint32_t>(channels));
  try {
    for (int16_t c = 0; c < channels; ++c) {
      *chans_.at(static_cast<uint32_t>(c)) = static_cast<double*>(pool_->alloc(0, samples, CoreStrg("")));
    }
  } catch (...) {
    // Pool blocks are zeroed; null entries of the unfinished table are
    // ignored by giveb.
    relall();
    throw;
  }
  // Set last: until here both counts are 0 from relall, and chanl answers null.
  samples_ = samples;
  channels_ = channels;
}

void CoreAbuf::copyn(int32_t n, const CoreAbuf& other) noexcept {
  const int32_t k = std::min({n, samples_, other.samples_});
  if (k <= 0) return;
  for (int16_t c = 0; c < channels_; ++c) {
    // Null when the other buffer has fewer channels; the surplus channels here keep their content.
    const double* src = other.chanl(c);
    if (src != nullptr) std::memmove(chanl(c), src, sizeof(double) * static_cast<size_t>(k));
  }
}

void CoreAbuf::copy_(const CoreAbuf& other) noexcept { copyn(samples_, other); }

void CoreAbuf::shift(int32_t n) noexcept {
  if (n == 0) return;
  const int64_t s = samples_;
  for (int16_t c = 0; c < channels_; ++c) {
    double* x = chanl(c);
    // Negated in 64 bits, because the lowest int32_t has no positive counterpart.
    if (n >= s || -int64_t{n} >= s) {
      std::fill(x, x + s, 0.0);
    } else if (n > 0) {
      // The ranges overlap, hence memmove. Samples 1 2 3 4 become 0 1 2 3 for n = 1 and 2 3 4 0
      // for n = -1.
      std::memmove(x + n, x, sizeof(double) * static_cast<size_t>(s - n));
      std::fill(x, x + n, 0.0);
    } else {
      const int64_t m = -int64_t{n};
      std::memmove(x, x + m, sizeof(double) * static_cast<size_t>(s - m));
      std::fill(x + (s - m), x + s, 0.0);
    }
  }
}

void CoreAbuf::mulvc(const double* gain, int32_t count, int32_t offset) noexcept {
  if (count < 1) return;
  for (int16_t c = 0; c < channels_; ++c) {
    // The offset applies to the samples only; gain is read from its start.
    double* x = chanl(c) + offset;
    for (int32_t k = 0; k < count; ++k) x[k] *= gain[k];
  }
}

void CoreAbuf::frflt(float* const* source, int32_t count, int32_t offset) noexcept {
  for (int16_t c = 0; c < channels_; ++c) {
    double* x = chanl(c);
    // The offset applies to the source; the channel is filled from sample 0, so count must not
    // exceed samples().
    const float* s = source[c] + offset;
    for (int32_t k = 0; k < count; ++k) x[k] = static_cast<double>(s[k]);
  }
}

void CoreAbuf::toflt(float* const* target, int32_t count, int32_t offset) const noexcept {
  for (int16_t c = 0; c < channels_; ++c) {
    const double* x = chanl(c);
    // Here the offset applies to the target. Values are not clamped to the range -1 to 1.
    float* t = target[c] + offset;
    for (int32_t k = 0; k < count; ++k) t[k] = static_cast<float>(x[k]);
  }
}

namespace {
// capture: the shared body of abufcpyf and abufcpyd.
template <class T>
void capture(int16_t m, T* const* source, int32_t count, int16_t n, CoreAbuf& target) {
  // One dimension too small replaces both: 2 channels of 512 samples asked for 4 of 256 become
  // exactly 4 of 256. A target without a pool makes resze throw CoreAnsx.
  if (target.samples() < count || target.channels() < m) target.resze(target.pool(), count, m);
  // Channels from n upwards are not written: they keep their old samples, or zeros after a resize.
  n = std::min(n, target.channels());
  for (int16_t c = 0; c < n; ++c) {
    double* x = target.chanl(c);
    const T* s = source[c];
    for (int32_t k = 0; k < count; ++k) x[k] = static_cast<double>(s[k]);
  }
}
}  // namespace

void abufcpyf(int16_t m, float* const* source, int32_t count, int16_t n, CoreAbuf& target) {
  capture(m, source, count, n, target);
}

void abufcpyd(int16_t m, double* const* source, int32_t count, int16_t n, CoreAbuf& target) {
  capture(m, source, count, n, target);
}
