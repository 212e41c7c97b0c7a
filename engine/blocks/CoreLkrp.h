#pragma once
// CoreLkrp: look-ahead gain ramp. Delays a gain by M samples and spreads
// every reduction as a straight line in dB over the N <= M samples before it
// (N = M after set-up), so the delayed gain is already falling when the
// reduction arrives. Buffer from
// the pool at set-up; ticks are allocation-free; one processing thread.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreLkrp {
 public:
  // CoreLkrp: no buffer until setup.
  explicit CoreLkrp(CoreHndl<CorePool> pool) : pool_(pool) {}
  CoreLkrp(const CoreLkrp&) = delete;
  CoreLkrp& operator=(const CoreLkrp&) = delete;

  // setup: a ramp of m samples (a negative m counts as 0): m + 1 zeroed dB
  // entries, write position 0. Throws CoreAnsx when the pool fails.
  void setup(int32_t m);
  // clear: zero every entry.
  void clear() noexcept;
  // tick_: writes linear gain g (in dB; -1000 below 1e-50), lowers the
  // entries before it along the falling line, advances and returns the
  // linear gain written m samples ago. Identity delay of 0 for m = 0.
  double tick_(double g) noexcept;
  // tickd: tick_ for a gain already in dB.
  double tickd(double c) noexcept;

  // ramp: spread reductions over n samples from now on (clamped to 0..M) with
  // the step factor 1 / (n + 1).
  void ramp(int32_t n) noexcept;

  int32_t length() const noexcept { return len_; }
  int32_t maximum() const noexcept { return last_; }
  int32_t rampLength() const noexcept { return ramp_; }

 private:
  CoreHndl<CorePool> pool_;
  int32_t pos_ = 0;     // write position
  int32_t len_ = 0;     // buffer length, maximum + 1
  int32_t last_ = 0;    // maximum index
  int32_t ramp_ = 0;    // ramp length N
  double stepf_ = 1.0;  // 1 / (N + 1)
  CorePbuf buf_;        // gains in dB
};
