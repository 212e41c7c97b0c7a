#pragma once
// CoreLfo_: a low-frequency oscillator of the control rate ("LFO1" ..
// "LFO4"). Each control step advances its phase by its rate (a modulated
// variable between a minimum and a maximum rate in Hz, optionally quantised
// to the host tempo), evaluates a row 0 shape of the shape library at the
// wrapped phase and publishes the clamped result into its source slot, and
// the rate divided by 24 into its rate slot. The phase can be offset by a
// second modulated variable. No lock of its own; run allocates nothing.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreStrg.h"

class CoreLfo_ {
 public:
  // CoreLfo_: stores the name, library and slots and makes the rate variable
  // ("<name> Rate", Hz, 0..24) and the phase variable ("<name> Phase",
  // -1..+1) with the registry; shape state cleared.
  CoreLfo_(CoreStrg name, CoreHndl<CoreShlb> library, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> output,
           CoreHndl<CoreMslt> rateslot);
  CoreLfo_(const CoreLfo_&) = delete;
  CoreLfo_& operator=(const CoreLfo_&) = delete;

  // load: stores the seven settings and resets.
  void load(double minrate, double maxrate, double quantize, CoreStrg ratesrc, CoreStrg shapename, double phasefactor,
            CoreStrg phasesrc);
  // reset: binds both variables, sets the quantize flag, restarts the phase
  // at phase factor / 180 and picks the shape ("Sine" when none matches).
  // The shape state is kept.
  void reset();
  // run: one control step of `dt` seconds at `tempo` beats per minute.
  void run(double dt, double tempo) noexcept;

  double maxrate = 0.0, minrate = 0.0;  // Hz
  double phasefactor = 0.0;             // degrees
  double phasescale = 0.0;              // phase factor / 180
  double phaseoffset = 0.0;             // offset last applied from the phase variable
  double phase = 0.0;                   // running phase, unwrapped; one period is 2
  double quantize = 0.0;                // tempo quantisation (rate steps per beat)
  CoreStrg name, shapename, ratesrc, phasesrc;
  uint8_t quanton = 0;  // quantize > 0
  ShapeState state;     // the random shapes' previous phase and result
  CoreHndl<CoreMvar> rate, phasevar;
  CoreHndl<CoreShlb> library;
  CoreHndl<CoreNent> shape;
  CoreHndl<CoreMslt> output, rateslot;
};
