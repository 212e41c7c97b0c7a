#pragma once
// CoreSfed2: object and XY feed record of the scope-feed table: a named
// producer object, an XY-scope buffer for XY feeds or a program's buffer for
// object feeds. Shared by CoreHndl<CoreSfed2>; the last handle releases the
// name, the (empty) pool handle and the producer through its virtual
// destructor.
#include <cstdint>

#include "engine/modulation/CoreXy_b.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreSfed2 {
 public:
  CoreSfed2() = default;
  CoreSfed2(const CoreSfed2&) = delete;
  CoreSfed2& operator=(const CoreSfed2&) = delete;

  // reqst: request: when the producer is an XY-scope buffer, marks slot
  // `index` filled under the buffer's lock while the buffer is active
  // (growing its slots when needed), so its next first() can select it.
  // Other producers, an inactive buffer or a negative index: nothing.
  void reqst(int32_t index);

  CoreStrg name;               // the feed's key
  CoreHndl<CorePool> pool;     // stays empty
  CoreHndl<CoreXy_b> producer; // the buffer the feed hands over
};
