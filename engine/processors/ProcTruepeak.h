#pragma once
// ProcTruepeak: the true-peak, ceiling and test processors:
// - "basictruepeak" (entry 8): the peaks of channels 0 and 1 estimated
//   through TvExBr00's oversampler (+0.3 dB, aligned with the dry channels by
//   the state block's delay set) divide the dry channels 2 and 3 where they
//   exceed 1;
// - "basictruepeakfirz" (entry 9): peaks estimated with an own CoreOvsm
//   (+0.47 dB) drive the look-ahead limiter CoreTplm (200 samples, none in
//   sub-block mode) on the clamped, delayed input;
// - "testtp" (entry 10): that oversampling path without limiting: the output
//   is the clamped dry channels;
// - "ceilingl" (entry 11): CoreTplm on the plain samples (CONST7 release ms,
//   CONST8 look-ahead samples, none in sub-block mode);
// - "test" (entry 6): a CoreOvsm pass up and down with nothing between;
// - "basicterra" (entry 7): the engine of TvTrBr00 with an optional dry/wet
//   mix (CONST6 on, parameter 0 the wet share).
// CONST1 frames (below 1 counts as 1), CONST2 oversampling factor (below 1
// counts as 1); CONST11-13 the own oversampler's stage settings (11 also the
// sub-block length of "basictruepeakfirz"), CONST15 its second stage flag
// (not in sub-block mode), CONST16 its first stage flag; "basicterra":
// CONST2-5 the engine's settings.
// Each reports the delay an instance shows: the gather delay of frames - 1
// outside its own sub-blocks plus its own delay.
//
// State block use: priv0 the oversampler or engine, priv1 the limiter block,
// priv2 the processor's own record (factor, peak-callback position, mix).
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcTruepeak {
 public:
  // def: a new definition for one of the six names; an empty handle for any
  // other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t initTp(void* state);    // "basictruepeak"
  static std::int32_t initTpz(void* state);   // "basictruepeakfirz"
  static std::int32_t initTesttp(void* state);
  static std::int32_t initCeiling(void* state);
  static std::int32_t initTest(void* state);
  static std::int32_t initTerra(void* state);
  static void release(void* state, const CoreMdef* def);  // all six
  static void updateTerra(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void processTp(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processTpz(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processTesttp(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processCeiling(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processTerra(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
