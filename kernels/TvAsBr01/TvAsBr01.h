#pragma once
// TvAsBr01: the convolution kernel library the engine imports by name: direct
// convolution into mirrored rings, stereo mixers, a denormal flush, a fade-out,
// a float spectral multiply-accumulate and a capability test. Plain C
// interface; no routine keeps state.
//
// Mirrored rings: a ring of 3u doubles (u = ring unit) is used at positions p
// from u to 2u - 1; every cell p + i (0 <= i < u) has a copy at p + i - u, so
// a kernel of u taps can be added at p without splitting at the ring's end.
//
// Arguments named "address of a buffer" take the address of the caller's
// pointer to it (double**). A count of 0 does nothing; routines given a null
// pointer or a count or position out of range change nothing and return -1;
// otherwise they return 0.
#include <stddef.h>
#include <stdint.h>

#if defined(TVASBR01_BUILD)
#define TVASBR01_API __attribute__((visibility("default")))
#else
#define TVASBR01_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Signature of a kernel slot's process function, shared by asmbridge_cnvs1 and
// asmbridge_cnvs5: inputs and outputs point at the current sample of each
// channel, kernels hold u taps, rings are the two mirrored rings, p the ring
// position, state the slot's working state (unused here).
typedef int32_t (*TvAsBr01Process)(double* inLeft, double* inRight, double* outLeft,
                                   double* outRight, const double* kernelLeft,
                                   const double* kernelRight, double* ringLeft,
                                   double* ringRight, int32_t u, int32_t p, void* state);

// asmbridge_issm2: is SSE2 there: 1 when the processor can run the
// two-sample routines (asmbridge_cnvm2, asmbridge_cnvm6), else 0.
TVASBR01_API uint8_t asmbridge_issm2(void);

// asmbridge_cnvs1: convolve one stereo sample: per channel, x times the kernel
// is added at p .. p + u - 1 and mirrored; the output is ring[p]; cells p and
// p + u are cleared.
TVASBR01_API int32_t asmbridge_cnvs1(double* inLeft, double* inRight, double* outLeft,
                                     double* outRight, const double* kernelLeft,
                                     const double* kernelRight, double* ringLeft,
                                     double* ringRight, int32_t u, int32_t p, void* state);

// asmbridge_cnvs5: the same result as asmbridge_cnvs1 (a second slot).
TVASBR01_API int32_t asmbridge_cnvs5(double* inLeft, double* inRight, double* outLeft,
                                     double* outRight, const double* kernelLeft,
                                     const double* kernelRight, double* ringLeft,
                                     double* ringRight, int32_t u, int32_t p, void* state);

// asmbridge_cnvm4: convolve mono into ring: ring[p + i] += x * kernel[i] and
// ring[p + i - u] := ring[p + i] for i < u; the caller reads and clears.
TVASBR01_API int32_t asmbridge_cnvm4(int32_t u, int32_t p, const double* x,
                                     const double* kernel, double* ring);

// asmbridge_cnvm2: convolve two samples of one channel: in[0], in[1] are
// added with the kernel (kernel[-1] taken as 0) at p .. p + u - 1, out[0] is
// read at p, then x1's last tap lands at p + u (and its copy p), and out[1]
// is read at p + 1; each read cell and its copy are cleared.
TVASBR01_API int32_t asmbridge_cnvm2(const double* in, double* out, const double* kernel,
                                     double* ring, int32_t u, int32_t p);

// asmbridge_cnvm6: the same result as asmbridge_cnvm2 (a second slot).
TVASBR01_API int32_t asmbridge_cnvm6(const double* in, double* out, const double* kernel,
                                     double* ring, int32_t u, int32_t p);

// asmbridge_maacf: multiply-accumulate complex floats: acc += a x b over n
// complex values stored as (real, imaginary) pairs.
TVASBR01_API int32_t asmbridge_maacf(int32_t n, const float* a, const float* b, float* acc);

// asmbridge_mixr1: mixer, scale: out0[i] *= g, out1[i] *= g for i < n.
TVASBR01_API int32_t asmbridge_mixr1(int32_t n, double** out0, double** out1, double g);

// asmbridge_mixr2: mixer, add scaled: out0 += g x in0, out1 += g x in1.
TVASBR01_API int32_t asmbridge_mixr2(int32_t n, double** out0, double** out1, double** in0,
                                     double** in1, double g);

// asmbridge_mixr3: mixer, 2x2 matrix: out0 += a x in0 + d x in1,
// out1 += b x in0 + c x in1; each input sample is read before either output
// is written, so outputs may be the inputs.
TVASBR01_API int32_t asmbridge_mixr3(int32_t n, double** out0, double** out1, double** in0,
                                     double** in1, double a, double b, double c, double d);

// asmbridge_kllad: kill denormals: each of the n doubles whose exponent bits
// are all zero (zero or denormal) becomes +0.
TVASBR01_API int32_t asmbridge_kllad(int32_t n, double** buf);

// asmbridge_mkefo: make fade-out: samples a - e .. a - 1 of left and right
// are multiplied by table[0 .. e - 1]; samples before index 0 are skipped.
TVASBR01_API int32_t asmbridge_mkefo(int32_t a, int32_t e, double* left, double* right,
                                     const double* table);

#ifdef __cplusplus
}
#endif
