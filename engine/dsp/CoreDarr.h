#pragma once
// CoreDarr: an array of doubles in one pooled byte block.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreDarr {
 public:
  int32_t count = 0;    // elements
  int32_t bytes = 0;    // 8 x count
  CorePbuf block;       // the bytes
  double* data = nullptr;

  // resize: when n > 0 and differs from the count, a new zeroed block of n
  // doubles (the old one goes back first); otherwise nothing changes.
  void resize(CoreHndl<CorePool> pool, int32_t n) {
    if (n <= 0 || n == count) return;
    block.free_();
    data = nullptr;
    count = 0;
    bytes = 0;
    block.allcb(pool, 8 * n, "CoreDarr");
    data = reinterpret_cast<double*>(block.data());
    count = n;
    bytes = 8 * n;
  }
};
