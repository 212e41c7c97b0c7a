#pragma once
// CoreSblk: spectral block of 2S doubles holding either S time samples
// (zero-padded to 2S) or their packed spectrum, with the plan it shares with
// its owner's other blocks of the same size. Flags: pending (time samples
// waiting for the forward transform) and touched (a spectrum written since
// the last clear); they are always written together.
#include <cstdint>

#include "engine/dsp/CoreFftp.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreSblk {
 public:
  // CoreSblk: shares `plan`, readies it for 2S points (CoreAnsx when it is
  // ready at another size), and takes 2S zeroed values; both flags clear.
  CoreSblk(CorePool* pool, int32_t S, CoreHndl<CoreFftp> plan);
  CoreSblk(const CoreSblk&) = delete;
  CoreSblk& operator=(const CoreSblk&) = delete;

  // load_: copies n samples (n at most 2S) to the start and zero-fills the
  // rest when n > 0; always marks the block pending (touched clear).
  void load_(const double* src, int32_t n) noexcept;
  // xfrm_: transform: for a pending block, zero-fills the second half and
  // transforms the 2S values forward in place; pending clear, touched set.
  // A block that is not pending is left alone.
  void xfrm_() noexcept;
  // clear: both flags clear and every value 0.
  void clear() noexcept;

  int32_t S() const noexcept { return S_; }
  int32_t N() const noexcept { return N_; }
  double* values() const noexcept { return values_.view(); }
  bool pending() const noexcept { return pending_ != 0; }
  bool touched() const noexcept { return touched_ != 0; }
  void setTouched() noexcept {
    pending_ = 0;
    touched_ = 1;
  }
  const CoreHndl<CoreFftp>& plan() const noexcept { return plan_; }

 private:
  int32_t S_;
  int32_t N_;
  CorePool* pool_;
  CoreSbuf values_;
  uint8_t pending_ = 0;
  uint8_t touched_ = 0;
  CoreHndl<CoreFftp> plan_;
};

// CoreSbla: array of shared spectral blocks; resizing releases every handle
// and makes fresh empty ones.
using CoreSbla = CoreVect<CoreHndl<CoreSblk>>;
