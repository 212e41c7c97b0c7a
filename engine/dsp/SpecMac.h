#pragma once
// SpecMac: spectral multiply-accumulate of the FFT segments: acc += a x b
// over packed real spectra of n doubles (bins 0 and n/2 real in the first
// two values, then (real, imaginary) pairs). The vector form is chosen once
// at load time from what the processor runs (AVX2 or the baseline); both
// make the same two products, one subtraction or addition and one addition
// per value, with no fused multiply-add, so they give the same bits.
#include <cstdint>

namespace specmac {

// mac: the form this processor runs.
void mac(const double* a, const double* b, double* acc, int32_t n) noexcept;
// base: the baseline form.
void base(const double* a, const double* b, double* acc, int32_t n) noexcept;
// wide: the AVX2 form, or null where the processor or build has none.
using Fn = void (*)(const double*, const double*, double*, int32_t) noexcept;
Fn wide() noexcept;

}  // namespace specmac
