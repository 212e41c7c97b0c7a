#pragma once
// CoreOlap: output overlap buffer of a convolution segment: 3S samples read
// from a moving position; inverse-transformed blocks of 2S samples are added
// at the read position, and the buffer shifts down by S once the read
// position has passed S, so an added block always fits (the live samples
// never span more than the added block).
#include <algorithm>
#include <cstdint>

#include "engine/dsp/CoreSbuf.h"

class CoreOlap {
 public:
  // CoreOlap: 3S zeros from `pool`.
  CoreOlap(CorePool* pool, int32_t S) : S_(S), N_(2 * S), shiftAt_(S), size_(3 * S) {
    buf_.resze(pool, size_);
  }
  CoreOlap(const CoreOlap&) = delete;
  CoreOlap& operator=(const CoreOlap&) = delete;

  // shift: when `out` has reached S, moves samples S..3S down to 0..2S,
  // zeroes the top S and takes S off `out`.
  void shift(int32_t& out) noexcept {
    if (out < shiftAt_) return;
    double* v = buf_.view();
    std::copy(v + shiftAt_, v + size_, v);
    std::fill(v + size_ - shiftAt_, v + size_, 0.0);
    out -= shiftAt_;
  }
  // skip: the position change of shift alone, for a buffer that holds only
  // zeros (nothing to move).
  void skip(int32_t& out) const noexcept {
    if (out >= shiftAt_) out -= shiftAt_;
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
