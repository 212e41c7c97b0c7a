#pragma once
// ProcGuard: runs a processor's init so that a refusal (a negative
// latency), an unreadable document (CoreAnsx, which fails the preparation)
// or any other exception (passed on) leaves nothing behind: `drop` releases
// whatever `build` made so far.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreAnsx.h"

struct ProcGuard {
  template <class Build, class Drop>
  static int32_t init(CoreMstb& s, Build build, Drop drop) {
    try {
      const int32_t l = build(s);
      if (l < 0) drop(s);
      return l;
    } catch (const CoreAnsx&) {
      drop(s);
      return -1;
    } catch (...) {
      drop(s);
      throw;
    }
  }
};
