#pragma once
// CoreEvtq: the display event queue: 48-byte input records from the editor
// (keys, pointer events), the host's parameter changes and the controller,
// in arrival order, taken by kind (and sub-key) by the display. The queue
// is bounded and allocation-free: its records are preallocated, and a push
// into a full queue drops the oldest record (counted, logged once), so
// events no one takes and automation floods never grow it.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/CoreSema.h"

// EvtqRec: one event record: the kind at offset 0, a sub-key that `take`
// can match at offset 4; the rest is the producer's and the consumer's (a
// key event carries its character in the byte at offset 8, a parameter
// event its value as the double there).
struct EvtqRec {
  int16_t kind = 0;
  int16_t spare = 0;
  int32_t sub = 0;
  double value = 0.0;
  std::array<uint8_t, 32> data{};

  // keych: the byte at offset 8 (a key event's character).
  uint8_t keych() const noexcept {
    uint8_t c;
    std::memcpy(&c, &value, 1);
    return c;
  }
};
static_assert(sizeof(EvtqRec) == 48, "event records are 48 bytes");

class CoreEvtq {
 public:
  static constexpr int32_t kCapacity = 1024;

  CoreEvtq();
  CoreEvtq(const CoreEvtq&) = delete;
  CoreEvtq& operator=(const CoreEvtq&) = delete;

  // push: appends a copy of `rec` under the lock; in a full queue the
  // oldest record goes first. Allocates nothing.
  void push(const EvtqRec& rec) noexcept;
  // take: under the lock, removes records of `kind` (and, when `sub` >= 0,
  // of that sub-key) from the front: the first match only, or every match
  // when `all`. `out` receives the last record removed and is untouched
  // when none matched; the order of the rest is kept. True when any was
  // removed.
  bool take(int16_t kind, EvtqRec& out, bool all, int32_t sub) noexcept;
  // drop: removes every record of `kind`.
  void drop(int16_t kind) noexcept;
  // drain: every queued record, oldest first, moved out (not for the audio
  // path: it builds a vector).
  std::vector<EvtqRec> drain();
  // count: records queued now; dropped: records a full queue pushed out.
  int32_t count() noexcept;
  int64_t dropped() noexcept;

 private:
  // at: the record `i` places from the oldest.
  EvtqRec& at(int32_t i) noexcept { return recs_[static_cast<std::size_t>((head_ + i) % kCapacity)]; }
  // remove: keeps the records `keep` says yes to, in order; the removed
  // count.
  template <class Keep>
  int32_t remove(Keep keep) noexcept;

  std::vector<EvtqRec> recs_;
  int32_t head_ = 0;
  int32_t size_ = 0;
  int64_t dropped_ = 0;
  CoreSema lock_;
};
