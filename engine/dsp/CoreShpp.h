#pragma once
// CoreShpp: a shaper's parameter block, owned by the clipper curve engine,
// and the calling convention of a shaper: a parameter function and a
// transfer function that both work on the block.
#include <cstdint>

#include "engine/dsp/CorePwlc.h"
#include "engine/runtime/CoreHndl.h"

struct CoreShpp {
  double a = 0.0;    // shape a, 0..1
  double b = 0.0;    // shape b, 0..1
  double d = 0.0;    // value derived by the parameter function
  double thr = 0.0;  // the engine's threshold, for reference
  int32_t seg = 0;   // segment hint / channel argument of the per-channel mode
  uint8_t ready = 0;           // a piecewise-linear user curve has been built
  CoreHndl<CorePwlc> curve;    // that curve
};

// ShprInit: parameter function (block, threshold control, range control).
using ShprInit = void (*)(CoreShpp*, double, double);
// ShprXfer: transfer function (block, x) -> y.
using ShprXfer = double (*)(CoreShpp*, double);
