#pragma once
// CoreShpr: the shaper registry: a table of named saturation curves
// (CoreNfun entries), each pairing a parameter function with a transfer
// function. The clipper curve engine picks an entry by name and evaluates it
// on a parameter block of its own (CoreShpp).
//
// Only the table and the calling convention so far; the saturation curves
// themselves are filled in by the processor modules.
#include <cstdint>

#include "engine/dsp/CorePwlc.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

// CoreShpp: a shaper's parameter block, owned by the curve engine.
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

class CoreShpr {
 public:
  // CoreShpr: an empty registry, or n empty entry handles to fill.
  CoreShpr() = default;
  explicit CoreShpr(uint32_t n) : entries(n) {}
  CoreShpr(const CoreShpr&) = delete;
  CoreShpr& operator=(const CoreShpr&) = delete;

  uint32_t count() const noexcept { return entries.count(); }

  CoreVect<CoreHndl<CoreNfun>> entries;
};
