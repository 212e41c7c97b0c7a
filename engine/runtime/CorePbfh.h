#pragma once
// CorePbfh: pooled-buffer holder, the element of the sample arrays of program
// vectors: a shared handle to a heap CorePbuf and the number of values the
// buffer was made for. Releasing the last handle gives the block back to its
// pool.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

struct CorePbfh {
  // The buffer; an empty handle until mkpbufh fills it.
  CoreHndl<CorePbuf> buf;
  // Number of values the buffer was made for.
  int32_t count = 0;
};

// mkpbufh: make pooled buffer in holder: gives the holder a new buffer of
// `count` zeroed doubles from `pool` (the old buffer is released) and stores
// the count. A count of 0 or less leaves the new buffer empty. Throws CoreAnsx
// when the pool cannot serve the request; the holder then has an empty buffer
// and the given count.
void mkpbufh(CorePbfh& holder, CoreHndl<CorePool> pool, int32_t count, CoreStrg name);
