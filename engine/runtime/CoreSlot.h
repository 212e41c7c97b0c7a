#pragma once
// CoreSlot: the work slot an engine core keeps for each of its kernel players:
// the pool of the slot's buffer, the convolution debug target of the master
// configuration (path and channel), the rate and fade settings, a lock and
// the pooled buffer. Made on the heap and held by CoreHndl<CoreSlot>.
//
// Members are destroyed in reverse order: the buffer gives its block back
// first, then the lock, the name and finally the pool handle go.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreSlot {
 public:
  // A slot sharing `pool`, named "0" with index -1, every value 0, a free
  // lock and an empty buffer.
  explicit CoreSlot(CoreHndl<CorePool> pool);
  CoreSlot(const CoreSlot&) = delete;
  CoreSlot& operator=(const CoreSlot&) = delete;

  // setnm: set name: the debug path (when `newName` is a constructed string)
  // and the debug channel.
  void setnm(CoreStrg newName, int32_t newIndex);
  // setpr: set parameters: the fade length and the fade smoothing.
  void setpr(int32_t newFade, int32_t newFadesm) noexcept;

  // Pool of the slot's buffer.
  CoreHndl<CorePool> pool;
  // Convolution debug path; "0" until named.
  CoreStrg name{"0"};
  // Convolution debug channel; -1 until named.
  int32_t index = -1;
  // Sample rate stored by the engine core.
  int32_t rate = 0;
  // Fade length (first parameter of setpr).
  int32_t fade = 0;
  // Spare value, 0.
  int32_t spare = 0;
  // Fade smoothing (second parameter of setpr).
  int32_t fadesm = 0;
  // Guards the slot's buffer and settings.
  CoreSema lock;
  // The slot's pooled buffer; empty until the engine core fills it.
  CorePbuf buf;
  // Spare flag, 0.
  uint8_t flag = 0;
};
