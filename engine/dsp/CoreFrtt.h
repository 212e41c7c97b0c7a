#pragma once
// CoreFrtt: tail FFT segment of a plan. Like the plain segment, but when an
// input partition completes only the product the next boundary needs is made
// at once; the stage's late products are made by the segment's own thread
// between the caller's blocks (it tries the processing lock, sleeping 10 ms
// while the caller holds it), or, when unthreaded, deferred to the caller's
// next pass. Whatever is still pending when the caller comes back is finished
// by the caller first, so the result never depends on the thread's timing.
#include <cstdint>

#include "engine/dsp/CoreFrtn.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreTthh.h"

class CoreFrtt : public CoreTthh, public CoreFrtn {
 public:
  // CoreFrtt: as CoreFrtn, with ten times the kernel slots; `threaded` starts
  // the thread (which then takes `lock` per stage, or per product when
  // `onePerLock`).
  CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
           int32_t slotsPerRow, int32_t rows, bool threaded, bool onePerLock, CoreSema* lock);
  // ~CoreFrtt: stops and joins the thread first.
  ~CoreFrtt() override;

  // run: the thread body (run__).
  void run() override;
  bool threaded() const noexcept { return threaded_ != 0; }

 protected:
  void before(Lane& lane, int32_t row) override;
  void complete(Lane& lane, int32_t row) override;
  void after(Lane& lane) override;

 private:
  CoreSema* lock_;
  CoreHndl<CoreEvnt> wake_;
  uint8_t threaded_;
  uint8_t onePerLock_;
};
