#pragma once
// CoreEvtq: the editor event queue: a locked, growable array of 48-byte
// event records shared by the effect, the controller, the display interface
// and the editor. The queue is released with its last handle, queued
// records included.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreSema.h"

// EvtqRec: one event record (kind in the first word, the rest the kind's).
struct EvtqRec {
  int32_t kind = 0;
  int32_t slot = 0;
  double value = 0.0;
  std::array<uint8_t, 32> data{};
};
static_assert(sizeof(EvtqRec) == 48, "event records are 48 bytes");

class CoreEvtq {
 public:
  CoreEvtq() = default;
  CoreEvtq(const CoreEvtq&) = delete;
  CoreEvtq& operator=(const CoreEvtq&) = delete;

  // push: appends a copy of `rec` under the lock.
  void push(const EvtqRec& rec);
  // take: moves every queued record out, oldest first.
  std::vector<EvtqRec> take();
  // count: records queued now.
  int32_t count();

 private:
  std::vector<EvtqRec> recs_;
  CoreSema lock_;
};
