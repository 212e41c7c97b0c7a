#pragma once
// ProcBasicmaster: the chain runner "basicmaster" (registry entry 30, the only
// definition with worker hooks). It runs other module instances of the
// program in chain order inside one module, optionally inside an oversampler
// and on a mid/side split, and lets its parameters drive transforms that
// rewrite a member's constant or document; the worker (CoreEmfn, or CoreEmfa
// when constant 6 is set) prepares the changed members off the audio path.
//
// Constants (CONSTn is consts[n - 1], truncated):
//   1 frames per process call; 2 oversampling factor (modes 1, 2)
//   3 mode: 0 chain, 1 outside oversampler (TvExBr00), 2 own oversampler
//     (any other value: as 0 at init, the block passes untouched)
//   4 mid/side parameter number (0 none; above 32 fails init)
//   5 locking; 6 asynchronous worker; 7 monitoring; 8 no document preload
//   9, 10 crossfade length and delay, µs (asynchronous worker)
//   16 oversampler block (the larger of it and CONST1); mode 2: first stage
//      setting and, with sub-blocks, the sub-block length
//   17, 18 stage settings; 19, 20 stage flags (19 off with sub-blocks)
// Texts: 0 the chain ("1;3;2"), 1 the mid/side curve. Document 0 holds the
// transforms (section CONTENT, keys TRANSFORMn, EXTERNALTRANSFORMn,
// CONSTTRANSFORMn with TYPETRANSFORMn, or FILENAMEDOCUMENTTRANSFORMn).
//
// State block use: priv0 the worker, priv1 the oversampler; processor-owned
// scalar bytes 0..3 the mode, 4..7 the mid/side parameter, 8..11 the number
// of transforms.
//
// Latency: the oversampler's (0, or 6 / 7 for the outside one at factor 2 /
// above) + frames - 1 + the members' latencies (divided by the factor in
// modes 1 and 2, where the members run oversampled); frames is 1 in
// sub-block mode (modes 0 and 2).
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcBasicmaster {
 public:
  // def: the definition for "basicmaster"; an empty handle for other names.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void hook(void* state, std::uint8_t flag, const CoreMdef* def, std::int32_t value);
  static void* worker(void* state);
};
