#pragma once
// CoreFrtt: tail FFT segment of a plan. Like the plain segment, but when an
// input partition completes only the product the next boundary needs is made
// at once; the completed stage becomes the late stage (the next partition
// fills a second stage meanwhile) and its later products are made
// - threaded: by the segment's own thread between the caller's blocks. The
//   thread waits on the processing lock, wakes at the release that ends the
//   caller's block, and lets another waiter (a row worker) go first whenever
//   it gives the lock back; with the rest of the stage per lock, it gives
//   the lock back between two products as soon as someone waits for it or a
//   caller's attempt at it misses (the caller makes one attempt and never
//   waits). When the thread falls behind, the caller makes only the products
//   its block needs (as unthreaded, below) and leaves the rest to the
//   thread, which has the remainder of the period for them.
// - unthreaded: by the caller, spread over the blocks of the next period in
//   proportion to its progress through that period, so no block carries the
//   whole stage; the input's forward transform is made in the completing
//   block, the boundary's product in the next.
// Either way, a late stage still open when the next partition completes is
// finished then by the caller.
// Every product lands in the same accumulator, in the same order, as when the
// stage is done at once (a stage is always finished before the next one
// completes), so the result never depends on the thread's timing or on the
// mode.
#include <cstdint>

#include "engine/dsp/CoreFrtn.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreTthh.h"

class CoreFrtt : public CoreTthh, public CoreFrtn {
 public:
  // CoreFrtt: as CoreFrtn, named with `letter`; `threaded` starts the
  // thread (which then takes `lock` per stage, or per product when
  // `onePerLock`) and gives the segment ten times the kernel slots, since a
  // thread behind its products may hold several old kernels. Unthreaded, at
  // most the filling stage and the late stage hold kernels beside the
  // current one, and twice the slots are enough.
  CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
           int32_t slotsPerRow, int32_t rows, bool threaded, bool onePerLock, CoreSema* lock, char letter = 'T');
  // ~CoreFrtt: stops and joins the thread first.
  ~CoreFrtt() override;

  // run: the thread body (run__).
  void run() override;
  // reset: as CoreFrtn, and a late stage is dropped with its kernel.
  void reset(bool clear) override;
  bool threaded() const noexcept { return threaded_ != 0; }
  // lateDone: partition indexes of the row's late stage done so far; -1 when
  // no stage waits for products (for inspection).
  int32_t lateDone(int32_t row) noexcept { return lane(row).pending ? lane(row).late.part : -1; }

 protected:
  void before(Lane& lane, int32_t row) override;
  void complete(Lane& lane, int32_t row) override;
  void after(Lane& lane) override;

 private:
  // due: the number of partition indexes of the late stage that must be done
  // before a pass that starts at fill position `fill` of the next period.
  int32_t due(int32_t fill) const noexcept;
  // takeLock: waits for the processing lock; false when told to quit first.
  bool takeLock() noexcept;
  // giveLock: releases the processing lock and, when a caller waits for it,
  // lets that caller have it before this thread tries again.
  void giveLock() noexcept;

  CoreSema* lock_;
  CoreHndl<CoreEvnt> wake_;
  uint8_t threaded_;
  uint8_t onePerLock_;
};
