#pragma once
// ProcBlender: the processor "basicblender": one or two blender stages
// (CoreBlnd) on the module's channels, each running a stereo matrix
// operation of a registry of its own (MtxrOps).
//
// Constants (CONSTn is consts[n - 1], truncated): 1 frames per process call;
// 2 the mode: 0 one stage on the main pair (channels 0/1), 1 a second stage
// on the side-chain pair (channels 2/3) as well, whose result is then added
// into the main pair, 2 only that sum, any other value nothing. Texts 1 and
// 2 name the operations of the main and the side-chain stage; parameters
// 1/2 drive the main stage's inputs a/b, parameters 3/4 the side-chain
// stage's. Without a side chain the instance fills channels 2/3 with the dry
// input, so modes 1 and 2 mix the dry signal in.
//
// State block use: the registry in ops2, the main stage in priv0, the
// side-chain stage in priv1, the mode in processor-owned scalar byte 0.
// No latency of its own: through an instance a block leaves after the
// instance's gather delay only.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcBlender {
 public:
  // def: the definition for "basicblender" (registry entry 28); an empty
  // handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool meter(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
