#pragma once
// CoreRter: the routing-operation registry: sixteen named, stateless
// operations that copy, swap, sum, scale or mid/side-convert the channels of
// a block of double or float samples. The processing host looks up each
// routing step's operation by name and calls it once per block with a
// CoreRtrc naming the tables. Read-only after construction.
//
// Operations (first name; "c" is the record's channel count):
//  0 "swap"  1 "from side"  2 "to side"  8 "from side stereo": pair copies
//    (both inputs read before either output is written, so in place works);
//  3 "from side left", 4 "from side right", 5 "from side M", 6 "from side S",
//  7 "MS to stereo": on the output table only; 9 "true dummy replacing" and
//  10 "true dummy sum": every channel below c; 11 "debug": prints the first
//  samples in dB; 12 "from a copy b into c" and 13 "test": bounded copy of
//  channel a into channel b; 14 "fastgain+-": scales every channel below c;
//  15 "from a copy b into c unsafe": copy by the step's byte indices.
// Whatever the channel count or the step's indices say, an operation never
// reads or writes a channel its table does not hold: an operation whose
// channels are missing does nothing ("debug" shows them as -192.64).
#include <cstdint>

#include "engine/processors/CoreRtrc.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreRter {
 public:
  static constexpr int32_t kCount = 16;
  using Op = void(CoreRtrc*);

  // CoreRter: builds the sixteen entries in order.
  CoreRter();
  CoreRter(const CoreRter&) = delete;
  CoreRter& operator=(const CoreRter&) = delete;

  // find: index of the last entry whose first name equals `name` exactly;
  // 0 ("swap") when none does.
  int32_t find(const CoreStrg& name) const noexcept;
  // op: the operation of entry i (null outside the table).
  Op* op(int32_t i) const noexcept;

  int32_t count = 0;
  CoreVect<CoreHndl<CoreNent>> entries;
};
