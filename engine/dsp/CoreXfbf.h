#pragma once
// CoreXfbf: the two-buffer crossfader: holds two stereo buffers and blends one
// of them into an output by a running sample position, so a processor can
// crossfade from an old processing chain to a new one: weight 1 before the
// fade start, the falling fade table over the fade, 0 from its end on.
//
// Real time: no lock, no allocation after set-up. The buffers are sized at
// set-up for the largest block; fillc copies at most that many samples, and
// owners pass blocks of at most maxbl() samples.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreXfbf {
 public:
  CoreXfbf() = default;
  CoreXfbf(const CoreXfbf&) = delete;
  CoreXfbf& operator=(const CoreXfbf&) = delete;

  // setup: fade length and start, buffers A and B of `samples` x 2, the
  // falling linear fade table, position 0. Set-up time only (allocates).
  void setup(CoreHndl<CorePool> pool, int32_t fade, int32_t start, int32_t samples, CoreStrg name);
  // fillc: copy `count` samples of `source` into channel `channel` of
  // `buffer` (at most the buffer's size).
  void fillc(const double* source, int32_t count, int16_t channel, CoreAbuf& buffer) noexcept;
  // blend: output = x * buffer + (1 - x) * output per sample, x by position;
  // returns the advanced position.
  int32_t blend(double* output, int32_t count, int16_t channel, const CoreAbuf& buffer, int32_t position) const noexcept;

  CoreAbuf& bufA() noexcept { return a_; }
  CoreAbuf& bufB() noexcept { return b_; }
  int32_t end() const noexcept { return end_; }
  int32_t maxbl() const noexcept { return a_.samples(); }
  int32_t position = 0;  // running position, kept by the owner

 private:
  CoreStrg name_;
  CoreHndl<CorePool> pool_;
  CoreVect<double> fade_;
  CoreAbuf a_;
  CoreAbuf b_;
  int32_t length_ = 0;
  int32_t start_ = 0;
  int32_t end_ = 0;
  int16_t channels_ = 2;
};
