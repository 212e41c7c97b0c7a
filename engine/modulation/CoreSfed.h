#pragma once
// CoreSfed: value feed record of the scope-feed table: a named value ring
// that the controller's thread fills and an editor scope drains. Shared by
// CoreHndl<CoreSfed> between the table and its consumers; the last handle
// releases the name, the pool handle and the ring.
#include <cstdint>

#include "engine/dsp/CoreVfif.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreSfed {
 public:
  CoreSfed() = default;
  CoreSfed(const CoreSfed&) = delete;
  CoreSfed& operator=(const CoreSfed&) = delete;

  // pendg: pending: the number of values waiting in the ring, counted under
  // the ring's lock (0 without a ring).
  int32_t pendg();

  CoreStrg name;            // the feed's key
  CoreHndl<CorePool> pool;  // pool the ring was taken from
  CoreHndl<CoreVfif> ring;  // the value ring
};
