#pragma once
// CoreVfbl: the gradual move of the FIR engine's row-0 kernel from the kernel
// loaded (A) to a new one (B). One step per period mixes A = (1 - e) A + e B:
// first with the constant factor e = step until the position has reached 1,
// then with e = step, 2 step, ... up to exactly 1, so A ends equal to B.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreVfbl {
 public:
  // CoreVfbl: two zeroed kernels of `frames` samples and `channels`
  // channels; period = countdown = (int)(rate x time seconds); both steps =
  // factor; idle (position 0).
  CoreVfbl(CoreHndl<CorePool> pool, int32_t channels, int32_t frames, int32_t rate, double time, double factor);
  CoreVfbl(const CoreVfbl&) = delete;
  CoreVfbl& operator=(const CoreVfbl&) = delete;

  // start: begins a move to B from the current A (B already filled): the
  // first phase, position = step 1, countdown 0, running.
  void start() noexcept;
  // step_: counts `frames` samples down (a negative count forces a step);
  // when a step is due, mixes A towards B and answers true. False while idle
  // or before the period has run out.
  bool step_(int32_t frames) noexcept;

  CoreHndl<CoreAbuf> A;   // the kernel loaded into the convolvers
  CoreHndl<CoreAbuf> B;   // the target kernel
  double step1 = 0.0;
  double step2 = 0.0;
  double position = 0.0;  // 0: idle
  int32_t period = 0;
  int32_t countdown = 0;
  int32_t frames = 0;
  int32_t channels = 0;
  uint8_t phase = 0;
  uint8_t running = 0;
};
