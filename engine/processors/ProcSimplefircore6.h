#pragma once
// ProcSimplefircore6: the processor "simplefircore6" (registry entry 33) on
// the cascade FIR engine CoreFcas: several kernel entries, each a kernel set
// chosen and blended by its own coordinates, combined into one FIR per
// channel.
//
// Constants (CONSTn is consts[n - 1]; integer uses truncate):
//   3 coordinates per entry n, 4 row-0 blend factor of every entry, 5 blend
//   step time (seconds), 6 audio channels (1 .. 6), 7 entry count (1 .. 10;
//   entry j reads document j), 8 number of the engine document (1 .. 10),
//   9 mid/side split on, 11 the convolvers' block (a power of two) and the
//   frame count, 12, 13 the convolvers' largest partition and growth cap.
// Parameters: entry j owns elements j (n + 1) .. j (n + 1) + n: its
// coordinates 1 .. n and its listening selector; elements 31, 30 and 29 are
// the engine's length selector, listening selector and mid/side width
// (the entries' elements must fit the 32).
//
// Entry document, section "CONTENT": "LENGTH" (seconds), the kernel set
// under the prefix "H1H" (with "WEIGHT" breakpoints and "OUTPUT" files),
// "OFFSET" (seconds) and "GAINPADOUT" (dB). Engine document: "LENGTH",
// "LISTENING", "MS" (number lists), "OFFSET", "FADEIN", "FADEOUT" (seconds).
//
// Init loads the entries' kernel sets on one worker per entry and waits for
// them. It fails (logged) when a constant lies outside its range, the
// parameters overflow, a kernel set is refused or absent, or the engine
// refuses its set-up. Latency: frames - 1 plus the global offset; in variable
// sub-blocks (extra setting 1) the convolvers run without latency and frames
// is 1.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcSimplefircore6 {
 public:
  // def: a new definition for "simplefircore6"; an empty handle for any
  // other name.
  static CoreHndl<CoreMdef> def(const char* name);

  // The callbacks (state is the instance's CoreMstb).
  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
