#pragma once
// CoreBslt: one slot of the bus exchange (CoreBusx): a two-channel buffer
// with the frame count, reference position and read offset of its last
// write, the ready and channel-written flags, and the lock that serialises
// the slot's writer, readers and clear.
//
// Some readers look at the ready flag before they take the lock, so the
// flags are atomics. The flag and the two positions are known under several
// names in the engine: ready is also `written` and `active`, the sign
// reference is the reference position `refpos`, the read offset is the
// write offset `woff`.
#include <atomic>
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

class CoreBslt {
 public:
  CoreBslt() = default;
  CoreBslt(const CoreBslt&) = delete;
  CoreBslt& operator=(const CoreBslt&) = delete;

  std::atomic<uint8_t> ready{0};
  std::atomic<uint8_t>& written = ready;
  std::atomic<uint8_t>& active = ready;
  std::atomic<uint8_t> chan0{0};  // channel 0 written
  std::atomic<uint8_t> chan1{0};  // channel 1 written
  int32_t frames = 0;             // frame count of the last write
  int32_t signref = 0;            // sign-following position of the last write
  int32_t& refpos = signref;
  int32_t roff = 0;               // where the first sample lands in a reader's destination
  int32_t& woff = roff;
  CoreHndl<CoreAbuf> buf;         // empty until the first write
  CoreSema lock;
};
