#pragma once
// CoreSvcs: kernel-set selector whose members or kernels are spaced evenly
// over 0..1 (positions 0, 1/(n - 1), ..., 1). Control values outside 0..1
// (and NaN, read as 0) are clamped to the range.
#include <cstdint>

#include "engine/dsp/CoreSvca.h"

class CoreSvcs : public CoreSvca {
 public:
  CoreSvcs(CoreHndl<CorePool> pool, int32_t rate, int32_t klen) : CoreSvca(pool, rate, klen) {}

  // setct: set count: count n, last index n - 1 (also as a double), step
  // 1 / (n - 1) (1 when n is 1), hard clear, control index stored.
  void setct(int32_t n, int32_t control);
  // procs: blends the two neighbours of v x (n - 1).
  void procs(const double* values, const uint8_t* hard, double pass) noexcept override;

  int32_t last = 0;
  double lastd = 0;
  double step = 1.0;
};
