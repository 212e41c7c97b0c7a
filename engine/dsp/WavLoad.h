#pragma once
// wavload: reads a whole WAV file into a two-channel audio buffer at a target
// rate (converted through the rate plan table, shifted by the plan's lead).
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

// wavload: reads `path` (through `fsys`, or a new manager when the handle is
// empty; buffers from `pool`, or a new pool) into `out`: two channels (a mono
// file fills channel 0) of `length` samples when length >= 1 (padded with
// zeros or cut), else of the converted file length. With a target rate of 1
// or more the file is converted to it. `outrate` receives the rate of the
// result (-1 when the file did not open or holds no data). Gives false, with
// `out` resized to two channels of 0 samples, when the file cannot be read or
// its rate is below 1. An empty `out` handle gets a new buffer.
bool wavload(CoreStrg path, CoreHndl<CoreAbuf>& out, int32_t& outrate, CoreHndl<CorePool> pool, int32_t target,
             int32_t length, CoreHndl<CoreFsys> fsys);
