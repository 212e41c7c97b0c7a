#include "engine/documents/Levels.h"

#include <cfloat>
#include <cmath>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TV_HAVE_SSE 1
#endif

double lintodb(double x) {
  // Zero, negatives, NaN and denormals all fall below the smallest normal.
  if (!(x >= DBL_MIN)) return kDbFloor;
  const double db = 20.0 * std::log10(x);
  return db < kDbFloor ? kDbFloor : db;
}

CoreStrg dbtext(double linear) {
  // CoreStrg's number formatting is the C locale's, whatever the process's.
  return CoreStrg(lintodb(linear), 5).mid(1, 6).trim();
}

double dbtolin(double x) {
  if (std::fabs(x) < DBL_MIN) return 1.0;  // zero and denormals read as 0 dB
  return std::pow(10.0, x * 0.05);
}

CoreStrg xmlnorm(const CoreStrg& text) {
  if (text == CoreStrg("0")) return CoreStrg("");
  return text.trim().upper();
}

void mxcsrset(const std::uint32_t* saved) {
#ifdef TV_HAVE_SSE
  if (saved) _mm_setcsr(*saved & ~std::uint32_t{0x3F});
#else
  (void)saved;
#endif
}
