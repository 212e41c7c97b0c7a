#include "engine/dsp/SpecMac.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TV_SPECMAC_AVX2 1
#endif

namespace specmac {

void base(const double* __restrict a, const double* __restrict b, double* __restrict acc, int32_t n) noexcept {
  acc[0] += a[0] * b[0];
  acc[1] += a[1] * b[1];
  for (int32_t i = 2; i < n; i += 2) {
    const double ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
    acc[i] += ar * br - ai * bi;
    acc[i + 1] += ar * bi + ai * br;
  }
}

#ifdef TV_SPECMAC_AVX2
namespace {

// Two complex pairs a vector: (ar, ar) x (br, bi) and (ai, ai) x (bi, br),
// then subtract in the real lane and add in the imaginary lane, exactly the
// baseline's operations in the same order.
__attribute__((target("avx2"))) void macAvx2(const double* __restrict a, const double* __restrict b,
                                          double* __restrict acc, int32_t n) noexcept {
  acc[0] += a[0] * b[0];
  acc[1] += a[1] * b[1];
  int32_t i = 2;
  for (; i + 4 <= n; i += 4) {
    const __m256d va = _mm256_loadu_pd(a + i);
    const __m256d vb = _mm256_loadu_pd(b + i);
    const __m256d re = _mm256_movedup_pd(va);
    const __m256d im = _mm256_permute_pd(va, 0xF);
    const __m256d sw = _mm256_permute_pd(vb, 0x5);
    const __m256d p = _mm256_addsub_pd(_mm256_mul_pd(re, vb), _mm256_mul_pd(im, sw));
    _mm256_storeu_pd(acc + i, _mm256_add_pd(_mm256_loadu_pd(acc + i), p));
  }
  for (; i < n; i += 2) {
    const double ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
    acc[i] += ar * br - ai * bi;
    acc[i + 1] += ar * bi + ai * br;
  }
}

Fn pickMac() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &macAvx2 : &base;
}

const Fn chosenMac = pickMac();

}  // namespace

Fn wide() noexcept { return chosenMac == &macAvx2 ? &macAvx2 : nullptr; }

void mac(const double* a, const double* b, double* acc, int32_t n) noexcept { chosenMac(a, b, acc, n); }
#else
Fn wide() noexcept { return nullptr; }

void mac(const double* a, const double* b, double* acc, int32_t n) noexcept { base(a, b, acc, n); }
#endif

}  // namespace specmac
