#pragma once
// ProcMagnuslim: the limiter processors "magnuslim", "magnuslimfir" and
// "magnuslimfirz" as processor callbacks on the outside limiter engine
// (TvExBr00). "magnuslim" runs the engine on the instance's blocks;
// "magnuslimfir" and "magnuslimfirz" run it inside an oversampler whose
// filter kernel is the module's first wave.
//
// Constants (CONSTn is consts[n - 1]; integer uses truncate):
//   1 frames per process call (below 1 counts as 1)
//   2 oversampling factor f (below 1 counts as 1)
//   3 non-zero: the engine clips at its ceiling
//   4, 5 ceiling dBFS at params[0] = 0 and 1
//   6, 7 release ms at params[2] = 0 and 1
//   8 scale of the input gain dB (times params[3]); params[1] is the link
//   9 non-zero: no outputs; 10 non-zero: clamp the output to -1..1
//   11-13 "magnuslimfirz": the oversampler's stage settings
//   15 "magnuslimfirz": second stage flag (not in sub-block mode)
//   16 "magnuslimfir(z)": first stage flag
//
// State block use: "magnuslim" keeps its engine in priv0; the oversampled
// two keep the oversampler in priv0 and the engine in priv1. Processor-owned
// scalar byte 0 is the outputs-off flag, byte 1 the clamp flag.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcMagnuslim {
 public:
  // Registry entries: "magnuslim" 0, "magnuslimfir" 3, "magnuslimfirz" 5.
  // def: a new definition for one of the three names; an empty handle for
  // any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  // The callbacks (state is the instance's CoreMstb).
  static std::int32_t initLim(void* state);     // "magnuslim"
  static std::int32_t initFir(void* state);     // "magnuslimfir"
  static std::int32_t initFirz(void* state);    // "magnuslimfirz"
  static void releaseLim(void* state, const CoreMdef* def);
  static void releaseFir(void* state, const CoreMdef* def);  // both oversampled ones
  static void updateLim(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updateFir(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputsLim(void* state, const CoreMdef* def);
  static bool outputsFir(void* state, const CoreMdef* def);
  static void processLim(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processFir(void* state, void* channels, std::int32_t frames, const CoreMdef* def);

  // gainOut: the published output value of an engine gain in dB: 10^(dB/20),
  // with zero and denormal readings counting as 0 dB.
  static double gainOut(double db);
};
