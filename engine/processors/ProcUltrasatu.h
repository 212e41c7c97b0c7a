#pragma once
// ProcUltrasatu: the processor "simpleultrasatu": a multi-stage asymmetric
// saturator. Each stage applies a curve-driven gain (CoreDynx) to one
// half-wave of each of the two main channels, from the level of the
// external side-chain or of the stage input; the stages run in series
// inside an oversampler (CoreOvsm, kernel: the first wave) and are framed by
// the saturation band chain (CoreUsat): emphasis shelf and equaliser bands
// before, the exactly opposite filters after.
//
// Constants (CONSTn, integer uses truncate): 1 frames (below 1 counts as 1),
// 2 factor (below 1 counts as 1), 3 stage count (at most 10), 4 emphasis
// frequency Hz (0: none), 5 emphasis gain dB, 6 emphasis Q, 11-13 the
// oversampler's stage settings (11 also the sub-block length), 15 its
// second stage flag (not in sub-block mode), 16 its first stage flag, 17
// alternative block length (above 0), 18 document of the band lists (1..10;
// 0 none). A stage count or band document beyond the ten documents, or a
// factor above 1 without a kernel, fails init. CONST8 (an extra reported
// latency) is not reported: the latency is the measured delay.
// Stage s (from 0) reads document s + 1, section "CONTENT": TYPE (0 or
// other: positive half, detector; 1 negative half, detector; 2 positive,
// instantaneous level; 3 negative, instantaneous), THRESHOLD, RATIO,
// ATTACK, RELEASE, MAKEUP, MIX, LISTENING and the curve keys (RATIOINPUT,
// RATIOOUTPUT<entry> or RATIO<entry>OUTPUT, THRESHOLDOFFSET, RATIOWEIGHT).
// The band document: TYPE, FREQUENCY, Q, GAIN lists.
// Parameters: 0 attack, 1 release, 2 threshold, 3 ratio (also the morph
// position), 4 listening, 6 makeup, 7 mix.
//
// State block use: priv0 the oversampler, priv1 the stage bank, priv2 the
// band chain.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcUltrasatu {
 public:
  static constexpr int32_t kDocs = 10;

  // Registry entry 34. def: a new definition for "simpleultrasatu"; an
  // empty handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
