#pragma once
// ProcFpu: scoped floating-point mode of the engine's processing threads
// (kernel-row workers, tail-segment threads): the control word 0xFFC0 on
// x86 (flush-to-zero, denormals-are-zero, every exception masked, rounding
// toward zero), the library's per-thread denormal modes switched on, and the
// previous word back, with its exception flags cleared, when the scope ends.
// Every thread that computes part of one convolution runs in this mode, so a
// result does not depend on which thread computed it.
#include <cstdint>

#include "engine/platform/FpuGuard.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

class ProcFpu {
 public:
#if defined(TALVON_FPU_MXCSR)
  // kWord: the processing threads' control word.
  static constexpr uint32_t kWord = 0xFFC0u;
  ProcFpu() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(kWord);
    asftz(1, 0);
    asdaz(1);
  }
  ~ProcFpu() { _mm_setcsr(saved_ & ~0x3Fu); }
#else
  ProcFpu() noexcept {
    asftz(1, 0);
    asdaz(1);
  }
#endif
  ProcFpu(const ProcFpu&) = delete;
  ProcFpu& operator=(const ProcFpu&) = delete;

 private:
#if defined(TALVON_FPU_MXCSR)
  uint32_t saved_;
#else
  plat::FpuGuard guard_;
#endif
};
