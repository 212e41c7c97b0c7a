#pragma once
// CoreEvfb: abstract level detector. Turns a stream of float samples into
// one reading (a level, a peak, a loudness or a correlation); the envelope
// follower that owns it feeds blocks and asks for the reading on each tick.
#include <algorithm>
#include <cmath>
#include <cstdint>

class CoreEvfb {
 public:
  virtual ~CoreEvfb() = default;
  // reset: clears the measurement.
  virtual void reset() {}
  // prcs2: measures a pair of float blocks.
  // The measuring and reading calls run on the processing thread: they
  // allocate nothing and throw nothing.
  virtual void prcs2(const float* first, const float* second, int32_t count) noexcept {
    (void)first, (void)second, (void)count;
  }
  // procs: measures a float block.
  virtual void procs(const float* in, int32_t count) noexcept { (void)in, (void)count; }
  // read_: the current reading.
  virtual float read_() noexcept { return 0.0f; }
  // init_: sets the coefficients for the sample rate and block length.
  virtual void init_(float rate, int32_t block) { (void)rate, (void)block; }
  // blkrq: wished block length (-1: none) and sample grain of procs.
  virtual void blkrq(int32_t& block, int32_t& grain) {
    block = -1;
    grain = 1;
  }

 protected:
  // clampf: v limited to lo .. hi; a NaN becomes lo, so a follower state
  // recovers from non-finite input.
  static float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
};
