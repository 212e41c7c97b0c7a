// Stereo mixers, denormal flush, fade-out, float complex multiply-accumulate
// and the capability test.
#include "kernels/TvAsBr01/TvAsBr01.h"
#include "kernels/TvAsBr01/Vector.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Sample-wise arithmetic on stereo double buffers and complex float spectra, done by small loops
// that check nothing themselves. Most exported functions guard one of these loops: a count of 0
// succeeds before a pointer is looked at, then a negative count or a null pointer is refused
// before a sample changes. The double mixers and the flush receive the address of the caller's
// pointer, so both levels are tested. The fade-out differs: it checks its pointers first, treats
// non-positive lengths as nothing to do, and runs its own loops.
bool bufferOk(double** b) { return b != nullptr && *b != nullptr; }

TVASBR01_VECTOR void complexMac(int32_t n, const float* a, const float* b, float* acc) {
  for (int32_t k = 0; k < n; ++k) {
    // Both factors are copied before acc is written, because the second line still needs the real
    // parts. For (1 + 2i)(3 + 4i) the two lines add 3 - 8 = -5 and 4 + 6 = 10.
    const float ar = a[2 * k], ai = a[2 * k + 1];
    const float br = b[2 * k], bi = b[2 * k + 1];
    acc[2 * k] += ar * br - ai * bi;
    acc[2 * k + 1] += ar * bi + ai * br;
  }
}

TVASBR01_VECTOR void scale(int32_t n, double* x, double g) {
  for (int32_t i = 0; i < n; ++i) x[i] *= g;
}

TVASBR01_VECTOR void addScaled(int32_t n, double* out, const double* in, double g) {
  for (int32_t i = 0; i < n; ++i) out[i] += g * in[i];
}

TVASBR01_VECTOR void mix2x2(int32_t n, double* o0, double* o1, const double* i0, const double* i1,
                            double a, double b, double c, double d) {
  for (int32_t i = 0; i < n; ++i) {
    const double x0 = i0[i];
    const double x1 = i1[i];
    o0[i] += a * x0 + d * x1;
    o1[i] += b * x0 + c * x1;
  }
}

// A double's exponent field is zero exactly when its magnitude is below the
// smallest normal number; the compare-and-mask form vectorises.
TVASBR01_VECTOR void flushDenormals(int32_t n, double* x) {
  // Negative zero also becomes +0, while a NaN fails the comparison and passes through unchanged.
  for (int32_t i = 0; i < n; ++i) x[i] = std::fabs(x[i]) < DBL_MIN ? 0.0 : x[i];
}

}  // namespace

extern "C" {

uint8_t asmbridge_issm2(void) {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
  return 1;  // the routines are portable C++
#endif
}

int32_t asmbridge_maacf(int32_t n, const float* a, const float* b, float* acc) {
  if (n == 0) return 0;
  if (n < 0 || !a || !b || !acc) return -1;
  complexMac(n, a, b, acc);
  return 0;
}

int32_t asmbridge_mixr1(int32_t n, double** out0, double** out1, double g) {
  if (n == 0) return 0;
  if (n < 0 || !bufferOk(out0) || !bufferOk(out1)) return -1;
  scale(n, *out0, g);
  scale(n, *out1, g);
  return 0;
}

int32_t asmbridge_mixr2(int32_t n, double** out0, double** out1, double** in0, double** in1,
                        double g) {
  if (n == 0) return 0;
  if (n < 0 || !bufferOk(out0) || !bufferOk(out1) || !bufferOk(in0) || !bufferOk(in1))
    return -1;
  addScaled(n, *out0, *in0, g);
  addScaled(n, *out1, *in1, g);
  return 0;
}

int32_t asmbridge_mixr3(int32_t n, double** out0, double** out1, double** in0, double** in1,
                        double a, double b, double c, double d) {
  if (n == 0) return 0;
  if (n < 0 || !bufferOk(out0) || !bufferOk(out1) || !bufferOk(in0) || !bufferOk(in1))
    return -1;
  mix2x2(n, *out0, *out1, *in0, *in1, a, b, c, d);
  return 0;
}

int32_t asmbridge_kllad(int32_t n, double** buf) {
  if (n == 0) return 0;
  if (n < 0 || !bufferOk(buf)) return -1;
  flushDenormals(n, *buf);
  return 0;
}

int32_t asmbridge_mkefo(int32_t a, int32_t e, double* left, double* right,
                        const double* table) {
  if (!left || !right || !table) return -1;
  if (a <= 0 || e <= 0) return 0;
  // Sample a - e + j takes table[j]; samples that would lie before 0 are skipped.
  const int32_t skip = e > a ? e - a : 0;
  // A fade longer than the signal loses its head, not its tail: a = 5, e = 8 gives skip = 3 and
  // start = 0, so sample 0 takes table[3] and sample 4 takes table[7]. With a = 10, e = 4, skip is
  // 0 and the fade covers samples 6 to 9.
  const int32_t start = a - e + skip;
  for (int32_t j = skip; j < e; ++j) left[start + j - skip] *= table[j];
  for (int32_t j = skip; j < e; ++j) right[start + j - skip] *= table[j];
  return 0;
}

}  // extern "C"
