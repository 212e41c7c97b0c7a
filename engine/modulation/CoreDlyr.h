#pragma once
// CoreDlyr: a program's delayer stage. It delays the stereo signal by a time
// that follows either its delay source, scaled between a minimum and a
// maximum delay, or the clamped sum of up to eight modulation terms; every
// change is crossfaded on one delay line per channel and the delay is shown
// in the slot "DELAYER1" as a bipolar fraction of the maximum.
//
// It owns the delay-time record (CoreDlyc) with the lines and the crossfade
// tables, its delay-source variable and the eight terms, each with a
// transform registry of its own. Set-up, term binding and clearing run
// during a program load while block processing is excluded; the control
// update and the sample processing run on the processing thread, take no
// lock and allocate nothing.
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
  // Record: the delay-time record on this subsystem's variables and terms.
  using Record = CoreDlyc<CoreMvar, CoreXtrm>;
  static constexpr int32_t kTerms = Record::kTerms;

  // CoreDlyr: the stage named `name` on the pool: its delay variable (bound
  // to "OFF"), the output slot, eight unbound terms `name`1 .. `name`8 each
  // on a new transform registry; no lines, inactive.
  CoreDlyr(CoreHndl<CorePool> pool, CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot);
  CoreDlyr(const CoreDlyr&) = delete;
  CoreDlyr& operator=(const CoreDlyr&) = delete;

  // setup: store the limits (term sums in microseconds, delays in samples),
  // bind the delay source with the range 0..1 and, when the maximum delay is
  // above 0, build one line per channel with a crossfade of
  // min(fade, maximum / 2) samples and activate the stage; then no bound
  // terms, offset 0, not delaying. Allocates.
  void setup(double maxus, double minus, int32_t maxdelay, const CoreStrg& source, int32_t fade, int32_t mindelay,
             bool leftundelayed, bool rightundelayed);

  // setsr: set source of term i (0..7): bind its A and B variables and the
  // transform named `fun`; the name "0" leaves the term unbound. Allocates.
  void setsr(int32_t i, const CoreStrg& a, const CoreStrg& b, const CoreStrg& fun);

  // clear: zero the lines, return to inactive with no bound terms (every term
  // back to its unbound state) and force the next update to recompute.
  void clear();

  // activ: the stage has lines and runs.
  bool activ() const noexcept { return rec.isena(); }

  // updte: control update at sample rate `rate` and tempo `c` (beats per
  // minute); nothing when inactive, at tempo 0 or when neither the delay
  // source nor the term sum changed.
  void updte(double rate, double c) noexcept { rec.updte(rate, c); }

  // procs: one sample pair through the lines, in place, when active.
  void procs(double* left, double* right) noexcept { rec.procs(*left, *right); }

  // offst: set the offset (samples added to every delay) and force the next
  // update to set the delay again.
  void offst(int32_t samples) noexcept {
    rec.offset = samples;
    rec.lasttarget = Record::kNone;
  }

  Record rec;                // the delay-time record (lines, limits, terms, slot)
  CoreStrg srctext;          // delay source text given at set-up
  CoreHndl<CorePool> pool;   // lent to the delay lines
  CoreVect<double> fadein;   // complement of the falling table: old-signal weights
  CoreVect<double> fadeout;  // falling linear table: new-signal weights
};
