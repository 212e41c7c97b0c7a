#pragma once
// ProcAutogain: the processor "autogain": the autogain block (CoreAgbl)
// inside an oversampler whose filter kernel is the module's first wave. It
// levels n main channels to n reference channels (work channels n..2n-1) or
// to a fixed output level, or applies a fixed gain from parameter 5.
//
// Constants (CONSTn is consts[n - 1]; integer uses truncate):
//   1 frames per process call (below 1 counts as 1)
//   2 oversampling factor f (below 1 counts as 1)
//   3 n, the number of main channels: at least 1, and the channels the loop
//     reads (2n for the reference loop, n for the target loop) must fit the
//     six work channels, else init fails
//   4 gain range r in dB
//   5 non-zero: target loop (fixed output level); 0: reference loop
//   6 non-zero: peak detection; 0: RMS
//   7 operating mode of the reference loop: 0 automatic, 1 automatic and
//     published, 2 fixed gain parameter 5 * 1e10
//   11-13 the oversampler's stage settings; 11 is also the sub-block length
//   15 second stage flag (not in sub-block mode); 16 first stage flag
//
// Document 0, section "CONTENT": ";"-separated lists "ATTACK", "RELEASE",
// "SMOOTH" (ms) and "GAINOUT" (dB), read at parameters 1 to 4.
// Output 1 (mode 1 of the reference loop only): the current gain * 1e-10.
//
// State block use: the oversampler in priv0, the block in priv1;
// processor-owned scalar byte 0 is the target-loop flag.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcAutogain {
 public:
  // Registry entry 19. def: a new definition for "autogain"; an empty handle
  // for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  // The callbacks (state is the instance's CoreMstb).
  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
};
