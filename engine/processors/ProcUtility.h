#pragma once
// ProcUtility: the utility processors:
// - "basicpan" (entry 14): the pan block CorePanb; document keys LEFT, RIGHT,
//   Z ("1;1" each without a document); CONST2-4 law, smoothing samples,
//   mode, CONST5 weight dB, CONST6-8 plain-lists, two-level and polarity
//   flags; parameters 0-3 the block's four controls;
// - "basiccompilehybrid" (entry 15): the instance's loadable module run
//   inside a CoreOvsm (its block callback is the module's process entry),
//   optionally on a mid/side blend (CONST17: parameter k - 1 drives it);
//   CONST9 the kernel's wave (1-based, 0 or less the eighth); texts name
//   keys of document 2 whose number lists replace waves;
// - "basicitda" (entry 16): the inter-channel delay block CoreItdl;
//   document keys CONTENT, DISTANCE, EAR;
// - "basicdcoffset" (entry 26): adds 10^(CONST2/20) to channels 0 and 1,
//   subtracts it when int(CONST3) is 0;
// - "basiccontroller" (entry 29): steps output 0 toward the target read from
//   text 1's list at parameter 1 (dB with CONST5), against parameter 0;
// - "simpledithering" (entry 37): quantises CONST2 channels (below 3: 2; more
//   than the six work channels refused) to the word length read from the
//   document's BITS list with the dither type of its MODE list.
// "basicpan" and "basicitda" process one sample per call; the others read
// CONST1 frames (below 1 counts as 1). Reported latencies include the gather
// delay of frames - 1 outside the processor's own sub-blocks.
//
// State block use: priv0 the oversampler (compile hybrid) or the record,
// priv1 the block or the mid/side splitter, priv2 the compile hybrid's own
// record.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcUtility {
 public:
  // def: a new definition for one of the six names; an empty handle for any
  // other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t initPan(void* state);
  static std::int32_t initHybrid(void* state);
  static std::int32_t initItda(void* state);
  static std::int32_t initOffset(void* state);
  static std::int32_t initController(void* state);
  static std::int32_t initDither(void* state);
  static void releasePan(void* state, const CoreMdef* def);
  static void releaseHybrid(void* state, const CoreMdef* def);
  static void releaseItda(void* state, const CoreMdef* def);
  static void releaseOffset(void* state, const CoreMdef* def);
  static void releaseController(void* state, const CoreMdef* def);
  static void releaseDither(void* state, const CoreMdef* def);
  static void updatePan(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updateHybrid(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updateItda(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updateController(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updateDither(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputsHybrid(void* state, const CoreMdef* def);
  static bool outputsController(void* state, const CoreMdef* def);
  static void processPan(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processHybrid(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processItda(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processOffset(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processDither(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
