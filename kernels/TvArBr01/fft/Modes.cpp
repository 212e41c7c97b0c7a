// Library thread count and the calling thread's denormal modes.
#include "kernels/TvArBr01/TvArBr01Fft.h"

#include <atomic>
#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TVARBR01_HAVE_MXCSR 1
#endif

namespace {

// Relaxed order is enough on this counter because no other data is published through it; until
// astnt stores a value, agtnt reports 1.
std::atomic<int32_t> threadCount{1};

#if defined(TVARBR01_HAVE_MXCSR)
constexpr unsigned kFlushToZero = 0x8000;       // MXCSR FTZ bit
constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR DAZ bit

// Reads the whole register and changes one bit, so rounding, exception masks and the other
// denormal mode survive: 0x1F80 with FTZ on becomes 0x9F80, and off restores 0x1F80.
void setMxcsrBit(unsigned bit, bool on) {
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(on ? (csr | bit) : (csr & ~bit));
}
#endif

}  // namespace

extern "C" {

int32_t astnt(int32_t count) {
  // A refused count leaves the stored one as it was.
  if (count < 1) return TVARBR01_ERR_ARG;
  threadCount.store(count, std::memory_order_relaxed);
  return TVARBR01_OK;
}

int32_t agtnt(int32_t* count) {
  if (!count) return TVARBR01_ERR_NULL;
  *count = threadCount.load(std::memory_order_relaxed);
  return TVARBR01_OK;
}

int32_t asftz(int32_t mode, int32_t /*reserved*/) {
#if defined(TVARBR01_HAVE_MXCSR)
  setMxcsrBit(kFlushToZero, mode != 0);
#else
  (void)mode;
#endif
  // Builds without MXCSR also return OK, with nothing changed.
  return TVARBR01_OK;
}

int32_t asdaz(int32_t mode) {
#if defined(TVARBR01_HAVE_MXCSR)
  setMxcsrBit(kDenormalsAreZero, mode != 0);
#else
  (void)mode;
#endif
  return TVARBR01_OK;
}

}  // extern "C"
