#pragma once
// CoreOlap: output overlap buffer of a convolution segment: 4S samples read
// from a moving position; inverse-transformed blocks of 2S samples are added
// at the read position, and the buffer shifts down by 2S once the read
// position has passed 2S, so an added block always fits.
#include <algorithm>
#include <cstdint>

#include "engine/dsp/CoreSbuf.h"

class CoreOlap {
 public:
  // CoreOlap: 4S zeros from `pool`.
  CoreOlap(CorePool* pool, int32_t S) : S_(S), N_(2 * S), shiftAt_(2 * S), size_(4 * S) {
    buf_.resze(pool, size_);
  }
  CoreOlap(const CoreOlap&) = delete;
  CoreOlap& operator=(const CoreOlap&) = delete;

  // shift: when `out` has reached 2S, moves samples 2S..4S down to 0..2S,
  // zeroes the upper half and takes 2S off `out`.
  void shift(int32_t& out) noexcept {
    if (out < shiftAt_) return;
    double* v = buf_.view();
    std::copy(v + shiftAt_, v + size_, v);
    std::fill(v + size_ - shiftAt_, v + size_, 0.0);
    out -= shiftAt_;
  }
  // clear: every sample 0.
  void clear() noexcept { std::fill(buf_.view(), buf_.view() + size_, 0.0); }
  double* data() const noexcept { return buf_.view(); }
  int32_t S() const noexcept { return S_; }
  int32_t N() const noexcept { return N_; }

 private:
  int32_t S_;
  int32_t N_;
  int32_t shiftAt_;
  int32_t size_;
  CoreSbuf buf_;
};
