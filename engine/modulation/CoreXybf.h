#pragma once
// CoreXybf: XY-scope buffer: numbered slots of curve data handed from the
// processing side to the editor's XY and EQ scopes. A producer writes whole
// slots; a consumer asks for the lowest filled slot (first) and takes it
// (take_), which copies its values into the output array and empties it.
//
// One CoreSema guards every field and each operation holds it for its whole
// run, so a slot is never seen half-written. The output array and the read
// position belong to the single consumer: take_ fills them under the lock
// and the consumer reads them afterwards without it.
//
// Storage is kept between pictures: a write or take_ of no more values than
// a slot or the output array already holds allocates nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modulation/CoreXy_b.h"
#include "engine/runtime/CoreSema.h"

class CoreXybf : public CoreXy_b {
 public:
  // CoreXybf: inactive, no slots, nothing selected.
  CoreXybf() = default;

  // reset: active; exactly `count` empty slots (a negative count is ignored).
  void reset(int32_t count) override;
  // write: nothing for count <= 0, a negative index or no values. Otherwise
  // active; the slots grow to index + 1 when needed and slot `index` takes
  // the first `count` values, filled.
  void write(int32_t index, const double* values, int32_t count) override;
  // first: selects the lowest filled slot when active and returns its index;
  // -1 when inactive or none is filled.
  int32_t first();
  // take_: the selected slot's values into the output array, its filled flag
  // cleared, nothing selected afterwards; returns the number of values, 0
  // when nothing is selected.
  int32_t take_();
  // clear: inactive; every slot and the output array freed.
  void clear();
  // reqst: request: while active, slot `index` (grown to when needed) is
  // marked filled so that first can select it again. A negative index or an
  // inactive buffer changes nothing.
  void reqst(int32_t index);

  // output: the values of the last taken slot (consumer side).
  const double* output() const noexcept { return out_.data(); }
  // Consumer's read position in the output array; take_ sets it to 0.
  int32_t rdpos = 0;

  // Inspection under the lock (tests, diagnostics).
  bool active();
  int32_t slots();
  bool filled(int32_t index);
  int32_t length(int32_t index);

 private:
  struct Slot {
    uint8_t filled = 0;
    int32_t length = 0;
    std::vector<double> values;
  };

  // grow: at least n slots, existing ones kept; lock held.
  void grow(int64_t n);

  uint8_t active_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
  CoreSema lock_;
  std::vector<double> out_;
  int32_t selected_ = -1;
};
