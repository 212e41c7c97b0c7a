#pragma once
// CoreDlyr: a program's delayer stage. It owns the delay-time record
// (CoreDlyc) with its per-channel delay lines and crossfade tables, its
// delay-source variable and the source slot that shows the delay. Set-up and
// clearing run while block processing is excluded; the record's update and
// sample processing run on the program's processing thread.
#include <cstdint>

#include "engine/dsp/CoreDlyc.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreXtrm.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreDlyr {
 public:
  // CoreDlyr: the stage named `name` on the pool, its delay variable (range 0
  // to 1, bound to "OFF") and its output slot; no lines, disabled.
  CoreDlyr(CoreHndl<CorePool> pool, CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot);
  CoreDlyr(const CoreDlyr&) = delete;
  CoreDlyr& operator=(const CoreDlyr&) = delete;

  // setup: fill the ranges (term sums in microseconds, delays in samples),
  // bind the delay source and, when the maximum delay is above 0, build one
  // line per channel with a crossfade of min(fade, maximum / 2) samples and
  // enable the stage; then no terms, offset 0, inactive. Allocates.
  void setup(double maxsum, double minsum, int32_t maxdelay, const CoreStrg& source, int32_t fade, int32_t mindelay,
             bool zero0, bool zero1);

  // Record: the delay-time record on this subsystem's variables and terms.
  using Record = CoreDlyc<CoreMvar, CoreXtrm>;

  Record rec;               // the delay-time record
  CoreStrg srctext;         // delay source text given at set-up
  CoreHndl<CorePool> pool;
  CoreVect<double> fadein;  // complement of the falling table: old-signal weights
  CoreVect<double> fadeout; // falling linear table: new-signal weights
};
