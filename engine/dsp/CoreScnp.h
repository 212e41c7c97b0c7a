#pragma once
// CoreScnp: single-block FFT convolver with zero latency for kernels of up
// to B samples (longer kernels are cut to B samples). Its block H is B
// rounded up to a power of two (at least 2). Every call is one block of H
// samples: the block is convolved by one 2H-point transform pair and its tail
// carried into the next call. A B below 1 is refused, and so is a call of
// another length than H (logged; the output is left alone).
#include <cstdint>

#include "engine/dsp/CoreFftp.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreScnp : public CoreScnv {
 public:
  // CoreScnp: a convolver of block B on `pool`; H out: the block in force
  // (B rounded up to a power of two; 0 when the block was refused).
  CoreScnp(CoreHndl<CorePool> pool, int32_t B, int32_t* H = nullptr);

  // setkn: loads the first B samples of `kernel` (the row is ignored).
  void setkn(const double* kernel, int32_t row) override;
  // procd: one block of H samples, n must equal H.
  void procd(const double* in, double* out, int32_t n, int32_t row) override;

  int32_t B() const noexcept { return B_; }
  int32_t H() const noexcept { return H_; }
  bool usable() const noexcept { return ok_; }
  bool loaded() const noexcept { return loaded_ != 0; }
  // refusals: calls refused for a wrong length.
  int32_t refusals() const noexcept { return refusals_; }

 private:
  CoreHndl<CorePool> pool_;
  int32_t B_;
  int32_t F_ = 0;
  int32_t H_ = 0;
  CoreHndl<CoreFftp> plan_;
  CoreSbuf olap_;
  CoreSbuf spec_;
  uint8_t loaded_ = 0;
  bool ok_ = false;
  int32_t refusals_ = 0;
};
