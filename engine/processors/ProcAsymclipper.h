#pragma once
// ProcAsymclipper: the processor "basicasymsampledclipperfirz": the
// asymmetric sampled clipper. Two gain-curve engines (CoreDynx), one per
// half-wave (document 1 the samples >= 0, document 2 the samples < 0), run
// on the oversampled stereo signal, either one after the other on their
// halves or through one anti-aliased shaper that carries both curves; a
// clipper curve engine (CoreClpc) can follow every processed sample; the
// saturation band chain (CoreUsat) can frame the whole.
//
// Constants (CONSTn, integer uses truncate): 1 frames (below 1 counts as 1),
// 2 factor (below 1 counts as 1), 3 hook off, 5 auto makeup, 9, 10, 23, 24
// the curve engine's settings, 11 drive on audio, 16-18 the own
// oversampler's stage settings (16 also the sub-block length), 19 its second
// stage flag (not in sub-block mode), 20 its first stage flag, 21 outputs 0
// and 1 inverted, 22 drive offset dB, 25 the outside oversampler of
// TvExBr00, 26 curve output and final-gain compensation, 27 option byte B
// (and the negative half's special meter), 28/29 XY-scope buffer of the
// positive/negative engine (1..12, 0 none), 30 option byte C, 32 ceiling
// extension, 33 anti-aliased shaper (also the base-rate metering and
// outputs 2 and 3), 34 document whose ADAA key overrides CONST33, 35 the
// negative engine's curve drive scale from parameter 8, 36 the shaper's
// prefilter, 37 document of the band lists (0 none), 38 band chain before,
// 39 band chain after. A scope beyond 12 or a document beyond 10 fails init.
// Engine keys ("CONTENT"): RATIO, THRESHOLD, MAKEUP, MIX, LISTENING, INPUT,
// OUTPUT, MS, MODFACTOR, PROCESSING, KNEE, SHAPE, OUTPUT2,
// REDUCTIONCOMPENSATION and the curve keys. Text 1 names the curve engine's
// shaper. Parameters: 0-3 the curve engine; 4 mix, 5 morph position, 6
// makeup, 7 threshold, 9 listen, 12 drive, 13 output gain, 14 mid/side
// balance, 15 level scale, 16 curve mode, 17 reference fraction, 18 curve
// drive scale, 19 final gain, 20 reduction compensation.
// Outputs: 0 and 1 the positive and negative engine's meter times the curve
// engine's; 2 and 3 their last curve-input levels (with CONST33).
//
// State block use: priv1 the processor's record (priv0 stays null).
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcAsymclipper {
 public:
  // Registry entry 27. def: a new definition for
  // "basicasymsampledclipperfirz"; an empty handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
