#pragma once
// OvsmSetup: the one routine by which processors make their oversampler
// (CoreOvsm): set-up with the processor's settings, then preparation with
// the processor's filter kernel. A factor above 1 with a kernel shorter than
// the factor is refused (such a kernel has no tap for some phases and would
// give silence), as is a factor the oversampler cannot run.
#include <cstdint>

#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CorePool.h"

struct OvsmSetup {
  int32_t inputs = 2;
  int32_t rate = 0;
  int32_t frames = 1;
  int32_t factor = 1;  // below 1 counts as 1
  CoreOvsm::Callback callback = nullptr;
  void* context = nullptr;
  int32_t stage1 = -1;  // block length of each stage's engine (below 1: direct)
  int32_t stage2 = -1;  // further settings of that engine
  int32_t stage3 = -1;
  bool firstFlag = false;   // stages prepared at factor 1, no re-sizing
  bool secondFlag = false;  // handed to each stage's engine
  bool mixOff = false;
  int32_t outputs = -1;  // negative: as many as the inputs
  int32_t minimum = -1;  // below 1: no extra channel buffers

  // build: a new oversampler on `pool`, set up and prepared with the kernel;
  // writes its latency at the base rate (0 at factor 1) into *latency.
  // Returns null (and builds nothing) when the settings are refused.
  CoreOvsm* build(CoreHndl<CorePool> pool, const double* kernel, int32_t length, int32_t* latency) const;

  // process: the process callback of processors whose whole block work is
  // the oversampler they keep in the state block's priv0 (a CoreMstb): runs
  // it on the channel table. Nothing happens without one.
  static void process(void* state, void* channels, int32_t frames, const CoreMdef* def);

  // subblocks: in sub-block mode (the state block's subblk) and when
  // `allowed` (typically: oversampling), the oversampler `o` runs its own
  // sub-blocks of `length` frames: subblk_on set, o resized, wlen = length.
  // Otherwise, or with a length below 1, subblk_on is cleared and the fixed
  // frames stay.
  static void subblocks(CoreMstb& s, CoreOvsm& o, bool allowed, int32_t length);
};
