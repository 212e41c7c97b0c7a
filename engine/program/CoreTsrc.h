#pragma once
// CoreTsrc: the time-stretch record of one leaf slot of a kernel node: the
// slot's unstretched left and right vectors, kept once so that every stretch
// starts from the originals, the stretched pair the resampler works on in
// place, the pointer pair handed to it and the slot's tail-fade table. All
// buffers come from the node's memory pool.
#include <cstdint>

#include "engine/runtime/CorePbuf.h"

class CoreTsrc {
 public:
  CoreTsrc() = default;
  CoreTsrc(const CoreTsrc&) = delete;
  CoreTsrc& operator=(const CoreTsrc&) = delete;

  CorePbuf srcl;      // unstretched left
  CorePbuf srcr;      // unstretched right
  CorePbuf dstl;      // stretched left
  CorePbuf dstr;      // stretched right
  double* chans[2] = {nullptr, nullptr};  // {stretched left, stretched right}
  CorePbuf fade;      // tail-fade table (falling), empty when none
  uint8_t held = 0;   // srcl and srcr hold the slot's unstretched vectors
};
