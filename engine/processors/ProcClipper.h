#pragma once
// ProcClipper: the clipper processors "basicclipper", "basicclipperfir" and
// "basicclipperfirz": the clipper curve engine (CoreClpc) with a shaper of
// the shaper registry, run on the oversampled stereo signal.
// "basicclipper" oversamples with TvExBr00's oversampler, "basicclipperfir"
// with an own CoreOvsm whose kernel is the module's first wave, and
// "basicclipperfirz" with either (CONST25), the own one also in the
// instance's sub-block mode.
//
// Constants (CONSTn, integer uses truncate): 1 frames (below 1 counts as 1),
// 2 oversampling factor (below 1 counts as 1), 3 input gain dB, 4 ceiling dB
// (on when the ceiling is between 0 and 2), 5 fold at the ceiling, 6 half-wave
// selection (1: non-negative samples pass, 2: non-positive ones pass),
// 7 curve mode 0..3, 8 channel mask (1: channel 0 only, 2: channel 1 only),
// 9 outputs on, 10 clamp the output to -1..1, 11-13 "basicclipperfirz"'s own
// oversampler's stage settings (11 also the sub-block length), 15 its second
// stage flag (not in sub-block mode), 16 first stage flag of the own
// oversampler, 25 "basicclipperfirz": the outside oversampler.
// Text 1 names the shaper (empty: "basicdesoras").
// Parameters 0..3: threshold, knee, shape a, shape b.
//
// State block use: priv0 the oversampler, priv1 the curve engine (which
// holds the processor's own shaper registry); processor-owned bytes 0
// outputs on, 1 clamp (as the limiters, whose oversampled process
// "basicclipperfir" shares), 2 the outside oversampler is in use.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcClipper {
 public:
  // Registry entries: "basicclipper" 1, "basicclipperfir" 2,
  // "basicclipperfirz" 4. def: a new definition for one of the three names;
  // an empty handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t initClip(void* state);  // "basicclipper"
  static std::int32_t initFir(void* state);   // "basicclipperfir"
  static std::int32_t initFirz(void* state);  // "basicclipperfirz"
  static void releaseClip(void* state, const CoreMdef* def);
  static void releaseFir(void* state, const CoreMdef* def);
  static void releaseFirz(void* state, const CoreMdef* def);
  // Shared by all three.
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void processClip(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processFirz(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
