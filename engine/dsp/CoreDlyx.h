#pragma once
// CoreDlyx: a pair of delay lines that swap on a delay change: the idle line
// takes the new delay and becomes active, and the output crossfades linearly
// from the old line to it. Both lines receive every input sample, so the new
// line already holds the recent signal. One processing thread; no lock.
#include <cstdint>

#include "engine/dsp/CoreDlyl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreDlyx {
 public:
  // CoreDlyx: two lines of the given maximum delay, line fade and weight
  // tables; a swap of `swapfade` samples (1 or less: immediate).
  CoreDlyx(CoreHndl<CorePool> pool, int32_t maxdelay, int32_t swapfade, int32_t linefade, const double* oldw,
           const double* neww);
  CoreDlyx(const CoreDlyx&) = delete;
  CoreDlyx& operator=(const CoreDlyx&) = delete;

  // procs: one sample in place; starts a swap when the requested delay
  // differs from the current one and no swap is running.
  void procs(double& x) noexcept;

  int32_t request = 0;  // delay asked for by the owner
  int32_t current() const noexcept { return current_; }
  double weight() const noexcept { return weight_; }

 private:
  CoreVect<double> table_;  // swap fade, falling from 1 to 0
  CoreHndl<CoreDlyl> lines_[2];
  double weight_ = 1.0;
  int32_t active_ = 0;
  int32_t other_ = 1;
  int32_t steps_;
  int32_t count_ = -1;
  int32_t current_ = 0;
};
