#pragma once
// ProcFirdynamic: the dynamic FIR "simplefirdynamic" (registry entry 36): a
// stereo FIR whose kernel seems to move between two kernels with the input
// level (CoreDfir). Every kernel set is read at init from the parameter
// document and its kernel files, evaluated once and loaded into one
// partitioned convolver per channel; only sets 0 and 1 reach the output.
//
// Constants (CONSTn, integer uses truncate): 3 coordinate count (0..32; the
// coordinates stay 0), 11 block length (the processor's frames and the
// convolvers' block), 12 and 13 the convolvers' buffer and growth settings,
// 26 number of kernel sets (at least 2), 27 smoothing time of the weight
// (s), 28 level period (s).
// Keys ("CONTENT"): OFFSET (s, added to the latency), LENGTH (s, every
// set's kernel length), FADEIN, FADEOUT (s, fades of every leaf kernel),
// INPUT (level breakpoints, dB), OUTPUT (weights), and each set's tree under
// its prefix: H1H for set 0, H11H, H12H, ... for sets 1, 2, ...
// With the instance's sub-block mode and xparam 1 the convolvers take
// variable blocks of up to CONST11 frames.
// Init fails (logged) for fewer than 2 sets, a coordinate count outside
// 0..32, a set whose tree is refused or absent, or convolver settings the
// engine refuses.
//
// State block use: priv0 the engine (priv1 stays null).
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcFirdynamic {
 public:
  // def: a new definition for "simplefirdynamic"; an empty handle otherwise.
  static CoreHndl<CoreMdef> def(const char* name);

  static int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, int32_t frames, const CoreMdef* def);
};
