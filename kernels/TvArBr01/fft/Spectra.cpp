// Products, sums and unpacking of packed real spectra (layout in TvArBr01Fft.h).
// Plain loops the compiler vectorises (the sum also in an AVX2 build); no
// state.
#include "kernels/TvArBr01/TvArBr01Fft.h"

#include <cstdint>

namespace {

// The packed length is 1 or even; anything else is not a packed spectrum.
bool packedLength(int32_t n) { return n == 1 || (n > 0 && n % 2 == 0); }

// b = a x b over the complex pairs from cell 2 on (a and b distinct).
void mulInPlace(const double* __restrict a, double* __restrict b, int32_t n) {
  for (int32_t i = 2; i < n; i += 2) {
    const double ar = a[i], ai = a[i + 1];
    const double br = b[i], bi = b[i + 1];
    b[i] = ar * br - ai * bi;
    b[i + 1] = ar * bi + ai * br;
  }
}

// out = a x b over the complex pairs from cell 2 on (out distinct from both).
void mulInto(const double* __restrict a, const double* __restrict b, double* __restrict out,
             int32_t n) {
  for (int32_t i = 2; i < n; i += 2) {
    const double ar = a[i], ai = a[i + 1];
    const double br = b[i], bi = b[i + 1];
    out[i] = ar * br - ai * bi;
    out[i + 1] = ar * bi + ai * br;
  }
}

// out = a x b for any of a, b, out being the same array. Cells 0 and 1 hold
// the real bins 0 and N/2.
void mulPacked(const double* a, const double* b, double* out, int32_t n) {
  const double r0 = a[0] * b[0];
  const double rh = n > 1 ? a[1] * b[1] : 0.0;
  if (out != a && out != b) {
    mulInto(a, b, out, n);
  } else if (a != b) {
    // In place: complex products commute bit for bit, so the operand that is
    // not overwritten can always be the first.
    mulInPlace(out == b ? a : b, out, n);
  } else {
    // Squaring in place: every pair is read before it is written.
    for (int32_t i = 2; i < n; i += 2) {
      const double re = a[i], im = a[i + 1];
      out[i] = re * re - im * im;
      out[i + 1] = re * im + im * re;
    }
  }
  out[0] = r0;
  if (n > 1) out[1] = rh;
}

// dst[i] += src[i]: built for the baseline and for AVX2 (the same additions,
// so the same bits), the build chosen once when the library loads (a
// function pointer, not an indirect function: the loader would run that
// resolver before a sanitizer's runtime is ready); the convolution
// segments' overlap-add runs on it.
inline __attribute__((always_inline)) void addLoop(const double* src, double* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] += src[i];
}

void addBase(const double* src, double* dst, int32_t n) { addLoop(src, dst, n); }

__attribute__((target("avx2"))) void addAvx2(const double* src, double* dst, int32_t n) { addLoop(src, dst, n); }

using AddFn = void (*)(const double*, double*, int32_t);

AddFn pickAdd() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &addAvx2 : &addBase;
}

const AddFn addInto = pickAdd();

}  // namespace

extern "C" {

int32_t ampfi(const double* a, double* b, int32_t n) {
  if (n == 0) return TVARBR01_OK;
  if (!packedLength(n)) return TVARBR01_ERR_ARG;
  if (!a || !b) return TVARBR01_ERR_NULL;
  mulPacked(a, b, b, n);
  return TVARBR01_OK;
}

int32_t ampf_(const double* a, const double* b, double* out, int32_t n) {
  if (n == 0) return TVARBR01_OK;
  if (!packedLength(n)) return TVARBR01_ERR_ARG;
  if (!a || !b || !out) return TVARBR01_ERR_NULL;
  mulPacked(a, b, out, n);
  return TVARBR01_OK;
}

int32_t aafi_(const double* src, double* dst, int32_t n) {
  if (n == 0) return TVARBR01_OK;
  if (n < 0) return TVARBR01_ERR_ARG;
  if (!src || !dst) return TVARBR01_ERR_NULL;
  addInto(src, dst, n);
  return TVARBR01_OK;
}

int32_t acpfc(const double* packed, double* complexOut, int32_t n) {
  if (n == 0) return TVARBR01_OK;
  if (!packedLength(n)) return TVARBR01_ERR_ARG;
  if (!packed || !complexOut) return TVARBR01_ERR_NULL;
  complexOut[0] = packed[0];
  complexOut[1] = 0.0;
  if (n == 1) return TVARBR01_OK;
  for (int32_t i = 2; i < n; ++i) complexOut[i] = packed[i];
  complexOut[n] = packed[1];
  complexOut[n + 1] = 0.0;
  return TVARBR01_OK;
}

}  // extern "C"
