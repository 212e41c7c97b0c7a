#pragma once
// CoreSqtb: the sequence table of the set-up items: whether any item has a
// map group, the number of the last item found and one sequence entry per
// item.
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/skin/CoreSqen.h"

struct CoreSqtb {
  static constexpr int32_t kItems = 320;

  CoreSqtb() { items.resize(kItems); }
  CoreSqtb(const CoreSqtb&) = delete;
  CoreSqtb& operator=(const CoreSqtb&) = delete;

  uint8_t mapgroup = 0;
  int32_t last = 0;
  CoreDvec<CoreSqen> items;
};
