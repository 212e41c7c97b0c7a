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
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CorePool.h"

// MlimState: the fields of a module instance's state block these callbacks
// read and write (named as in the state block).
struct MlimState {
  int32_t rate = 0;        // sample rate, Hz
  int32_t frames = 0;      // frames per process call, set by init
  double ctlval = 0.0;     // value of the last control update
  double* params = nullptr;        // 32 parameter values
  double* outs = nullptr;          // 4 output values
  const double* consts = nullptr;  // 48 constants, CONST1 first
  CoreHndl<CorePool> pool;
  std::uint8_t subblk = 0;         // sub-block mode allowed
  const double* wave0 = nullptr;   // first wave file's samples
  std::int32_t wave0Count = 0;     // and their count
  void* priv0 = nullptr;
  void* priv1 = nullptr;
  std::uint8_t outputsOff = 0;  // processor-owned byte: outputs off
  std::uint8_t clamp = 0;       // processor-owned byte: clamp to -1..1
};

class ProcMagnuslim {
 public:
  // Registry entries: "magnuslim" 0, "magnuslimfir" 3, "magnuslimfirz" 5.
  // def: a new definition for one of the three names; an empty handle for
  // any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  // The callbacks (state is an MlimState).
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
