#pragma once
// Scoped floating-point mode of a processing thread: denormal results are
// flushed to zero and denormal inputs read as zero while the guard lives; the
// previous mode comes back when it goes.
#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TALVON_FPU_MXCSR 1
#elif defined(__aarch64__)
#define TALVON_FPU_FPCR 1
#endif

namespace plat {

class FpuGuard {
 public:
#if defined(TALVON_FPU_MXCSR)
  // MXCSR bit 15 is flush-to-zero, bit 6 denormals-are-zero.
  static constexpr uint32_t kFtzDaz = 0x8040u;
  FpuGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtzDaz); }
  ~FpuGuard() { _mm_setcsr(saved_); }
#elif defined(TALVON_FPU_FPCR)
  // FPCR bit 24 (FZ) flushes denormal inputs and results to zero.
  static constexpr uint64_t kFz = uint64_t{1} << 24;
  FpuGuard() noexcept {
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
    const uint64_t v = saved_ | kFz;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v));
  }
  ~FpuGuard() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }
#else
  FpuGuard() noexcept {}
#endif
  FpuGuard(const FpuGuard&) = delete;
  FpuGuard& operator=(const FpuGuard&) = delete;

 private:
#if defined(TALVON_FPU_MXCSR)
  uint32_t saved_;
#elif defined(TALVON_FPU_FPCR)
  uint64_t saved_;
#endif
};

}  // namespace plat
