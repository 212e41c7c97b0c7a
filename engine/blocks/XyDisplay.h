#pragma once
// XyDisplay: a magnitude-response display on a scope. Set up, it starts a
// picture of two series on the scope and publishes series 0, the bin
// frequencies 0 .. rate / 2 of a transform of 2 x dim points; its owner then
// writes an impulse response into the buffer and publishes its magnitudes as
// series 1.
//
// setup allocates; buffer and publish allocate nothing of their own (the
// scope's write may grow its slot the first time). One thread at a time.
#include <cstdint>

#include "engine/blocks/CoreFmag.h"
#include "engine/blocks/XyScope.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class XyDisplay {
 public:
  // setup: on `scope` at `rate` with `dim` points (none below 1); nothing
  // when the scope is empty. Throws CoreAnsx when the FFT refuses the size.
  void setup(CoreHndl<CorePool> pool, const XyScope& scope, double rate, int32_t dim);
  // on: a scope is bound and the display has points.
  bool on() const noexcept { return scope.valid() && n > 0; }
  // size: the response length the display measures.
  int32_t size() const noexcept { return n; }
  // buffer: the response, size() samples (valid while on()).
  double* buffer() noexcept { return buf->chanl(0); }
  // publish: the buffer's magnitudes times x as series 1.
  void publish(double x) noexcept;
  // clear: releases everything; the display is off.
  void clear();

 private:
  XyScope scope;
  int32_t n = 0;
  CoreHndl<CoreFmag> an;
  CoreVect<double> freqs, mags;
  CoreHndl<CoreAbuf> buf;
};
