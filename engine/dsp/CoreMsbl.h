#pragma once
// CoreMsbl: the mid/side blend around a processor. One control value moves
// from "mid processed, side bypassed" through "all processed" to "side
// processed, mid bypassed": split() divides a stereo block into the part that
// goes through the processor (left in place) and the bypassed part, and
// mrgbk() adds the bypassed part back, delayed by the processor's latency.
// With an identity processor, through plus bypass gives back the input.
//
// Real time: no lock, no allocation after set-up. The bypass buffer is sized
// at set-up for the largest block; a longer block is split only up to that
// size (the remaining samples pass wholly through the processor, and the
// bypass delay keeps its alignment), so owners cut longer blocks into
// sub-blocks of at most maxbl() samples.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreMsbl {
 public:
  CoreMsbl() = default;
  CoreMsbl(const CoreMsbl&) = delete;
  CoreMsbl& operator=(const CoreMsbl&) = delete;

  // setup: the curve table from a ';'-separated number list ("NULL" gives
  // the single point 0), the latency delay (max(latency, 0)) and the bypass
  // buffer of max(block, 1) samples. Set-up time only (allocates).
  void setup(CoreHndl<CorePool> pool, CoreStrg curve, int32_t latency, int32_t block);
  // setbl: set the four gains for control value x (0..1 along the curve).
  void setbl(double x) noexcept;
  // split: divide the block in place into the processed part and the bypass.
  void split(double* left, double* right, int32_t count) noexcept;
  // mrgbk: add the bypass, delayed by the latency, into the processed block.
  void mrgbk(double* left, double* right, int32_t count) noexcept;

  int32_t maxbl() const noexcept { return bypass_.samples(); }

  double midthru = 1.0;   // mid-through gain
  double sidethru = 1.0;  // side-through gain
  double midbyp = 0.0;    // mid-bypass gain
  double sidebyp = 0.0;   // side-bypass gain

 private:
  int32_t fit(int32_t count) const noexcept {
    return count < bypass_.samples() ? (count > 0 ? count : 0) : bypass_.samples();
  }

  CoreHndl<CorePool> pool_;
  CoreVect<double> curve_;
  CoreHndl<CoreDlym> delay_;
  CoreAbuf bypass_;
};
