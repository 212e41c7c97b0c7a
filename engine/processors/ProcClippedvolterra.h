#pragma once
// ProcClippedvolterra: the clipped Volterra processor "clippedfirvolterra"
// (registry entry 22) on the kernel engine CoreVfir: the linear row runs on
// its own into channels 2 and 3; the nonlinear rows run in place after an
// input clipper, followed by an output clipper inside TvExBr00's
// oversampler. The linear result passes through the state block's delay
// line, set to the delay the nonlinear path has as built (the clippers'
// anti-aliased shapers and the oversampler that run), and is added to the
// nonlinear result. A level detector can drive one kernel coordinate;
// listening modes, a bypass path and a dry/wet stage complete it.
//
// Constants (CONSTn; integer uses truncate): the rows as for "simplefir"
// (3 coordinate count, 4 and 5 row-0 blend, 6 and 7 rows, 11 to 13 the
// convolvers; kernel sets always evenly spaced); 2 offset from the kernels'
// mean peak position; 8, 9 input and output clipper drive (dB), 10 their
// output gain (dB); 14 oversampling factor; 16 input clipper on; 17 level
// period (s; non-zero: level-driven coordinate), 18 its coordinate number,
// 19 and 20 the rows the level refreshes, 21 attack (ms), 22 release (ms),
// 23 threshold (dB), 29 and 30 the detector's high-pass order and
// frequency; 24 bypass, 25 bypass gain (dB); 31 anti-aliased shapers and,
// above 0, the number of the parameter choosing the listening mode.
// Text 1 names the clippers' shaper (empty: "basicdesoras").
// Document 0 ("CONTENT"): the rows' keys, row 0's FADEIN and FADEOUT, and
// LISTENING. Document 1 ("CONTENT", optional): DISABLEINPUTCLIPPER,
// DISABLEOUTPUTCLIPPER, and the MIX, INPUT and MAKEUP lists of the dry/wet
// stage (present only with this document).
// Parameters: 1..n the coordinates (except a level-driven one), 9..12 the
// clippers' threshold, range and shapes, 13 input gain, 14 mix, 15 makeup.
//
// Init fails (logged) for the rows "simplefir" refuses, single-block
// convolvers with nonlinear rows (they cannot run them), a listening
// parameter above 32, a level coordinate outside the coordinates, a level
// refresh range outside the built rows, or a factor the oversampler refuses.
//
// State block use: priv1 the processor's record (priv0 stays null).
#include <cstdint>

#include "engine/blocks/CoreVfir.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreVect.h"

class ProcClippedvolterra {
 public:
  // The dry/wet stage (with the options document only).
  struct DryWet {
    bool enabled = false;
    CoreVect<double> mix, input, makeup;  // lists read at parameters 14, 13, 15
    double mixv = 0.0, inputv = 0.0, makeupv = 0.0;
    double ingain = 1.0, drygain = 0.0, wetgain = 1.0;
    CoreHndl<CoreAbuf> dry;               // the largest call's frames x 2
    CoreHndl<CoreDlym> delay;             // the processor's whole delay
  };

  // The record init builds and release frees.
  struct Record {
    CoreClpc* in = nullptr;
    CoreClpc* out = nullptr;
    CoreVfir* engine = nullptr;
    void* ovs = nullptr;
    DryWet dw;
    CoreHndl<CoreDlym> ownline;  // the linear delay when the state block has none
    CoreDlym* line = nullptr;
    bool inOn = false, linear = false, nonlinear = false, outOff = false;
    int32_t listen = 0;          // listening parameter number (0: none)
    int32_t delay = 0;           // the nonlinear path's delay
  };

  // def: a new definition for "clippedfirvolterra"; an empty handle otherwise.
  static CoreHndl<CoreMdef> def(const char* name);

  static int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, int32_t frames, const CoreMdef* def);
};
