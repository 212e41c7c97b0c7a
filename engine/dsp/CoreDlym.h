#pragma once
// CoreDlym: a set of delay lines, one per channel, all at one delay (latency
// alignment of dry signals). Growing the delay beyond the largest built so far
// rebuilds every line (their content is lost); the lines never shrink. One
// processing thread; no lock; ticks are allocation-free.
#include <cstdint>

#include "engine/dsp/CoreDlyl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreDlym {
 public:
  // CoreDlym: `channels` empty line handles, delay 0, nothing built.
  CoreDlym(CoreHndl<CorePool> pool, int32_t channels);
  CoreDlym(const CoreDlym&) = delete;
  CoreDlym& operator=(const CoreDlym&) = delete;

  // setdl: set every line to delay d, building new lines first when d is
  // above the largest delay built. A negative d counts as 0, so the lines
  // always exist after a call. Allocates only when growing (set-up time).
  void setdl(int32_t d);
  // tick_: write x into line i and return its delayed sample. The caller keeps
  // i below the channel count and has called setdl once.
  double tick_(int32_t i, double x) noexcept { return (*lines_.at(static_cast<uint32_t>(i)))->tick_(x); }
  // tickf: tick_ in single precision.
  float tickf(int32_t i, float x) noexcept { return static_cast<float>(tick_(i, x)); }
  // tickst: tick lines 0 and 1 in place.
  void tickst(double& left, double& right) noexcept {
    left = tick_(0, left);
    right = tick_(1, right);
  }
  // clear: zero every ring (indexes unchanged).
  void clear() noexcept;

  int32_t channels() const noexcept { return chans_; }
  int32_t delay() const noexcept { return delay_; }
  int32_t largest() const noexcept { return largest_; }

 private:
  int32_t chans_;
  int32_t delay_ = 0;
  int32_t largest_ = -1;
  CoreHndl<CorePool> pool_;
  CoreVect<CoreHndl<CoreDlyl>> lines_;
};
