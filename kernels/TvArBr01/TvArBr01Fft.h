#pragma once
// TvArBr01 real FFT, spectral arithmetic, thread count and per-thread
// denormal modes. Plain C interface.
//
// Packed spectrum layout (N doubles for an N-point transform, N = 1 or even):
//   x[0]                real part of bin 0
//   x[1]                real part of bin N/2 (N >= 2)
//   x[2k], x[2k + 1]    real and imaginary part of bin k, 0 < k < N/2
// The forward transform is unscaled; the inverse scales by 1/N, so an inverse
// after a forward gives back the input, and the inverse of a product of two
// spectra is the circular N-point convolution of the two signals.
//
// Plans are made under one lock (the underlying planner is not thread-safe;
// a size being measured holds it for up to seconds) and never on an audio
// thread; freeing a plan takes only a short lock of its own; transforms on different plans run
// concurrently, one transform at a time per plan and work area. The
// transforms of each size are planned once per process (estimated by
// default, see afplm) and shared by every plan of that size, so every plan of
// one size computes the same bits within a process; estimated plans compute
// the same bits in every run, measured ones may pick other routines in
// another run, which changes results by rounding only.
#include "TvArBr01.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the entries that report one.
#define TVARBR01_OK 0
#define TVARBR01_ERR_NULL (-1)        // a required pointer was null
#define TVARBR01_ERR_ORDER (-2)       // order outside 0 .. TVARBR01_MAX_ORDER
#define TVARBR01_ERR_SIZE_CHANGE (-3) // the handle already holds a plan of another size
#define TVARBR01_ERR_NOMEM (-4)       // no memory for the plan
#define TVARBR01_ERR_PLAN (-5)        // not a live plan handle
#define TVARBR01_ERR_ARG (-6)         // a count out of range (packed lengths are 1 or even)
#define TVARBR01_ERR_ALIGN (-7)       // a buffer off the 16-byte grid given to a grid-only plan

// Largest transform: 2^26 points (a work area of 2^30 + 128 bytes).
#define TVARBR01_MAX_ORDER 26

// afir_: real FFT plan init: creates a plan of N = 2^order points and writes
// its handle to *plan. Option a (2 for convolution, 1 for analysis) and b
// are accepted as given; the layout and scaling are the same for every value.
// When *plan already holds a live plan: the same size is kept as it is
// (TVARBR01_OK); another size is refused with TVARBR01_ERR_SIZE_CHANGE and the
// old plan stays. The first plan of a size in the process plans its
// transforms (with measured plans up to a second or two at the largest
// measured sizes); later ones share them. Set-up only: takes the planner lock.
TVARBR01_API int32_t afir_(int64_t* plan, int32_t order, int32_t a, int32_t b);

// Planning modes (afplm).
#define TVARBR01_PLAN_ESTIMATED 0  // the planner's estimate: the same routines in every run
#define TVARBR01_PLAN_MEASURED 1   // the fastest routines timed on this machine (up to 65536 points)

// afplm: FFT planning mode for the sizes not yet planned in this process;
// sizes planned already keep their transforms. The default is estimated, or
// measured when the environment holds TALVON_FFT_PLANNING=measure at the
// first plan. Another mode value: TVARBR01_ERR_ARG. Set-up only: takes the
// planner lock.
TVARBR01_API int32_t afplm(int32_t mode);

// afgr_: FFT get work-area size: writes the bytes of work area the transforms
// of this plan need (at most 2N x 8 + 128); any 8-byte aligned area of that
// size will do. A plan and its work area serve one transform at a time.
TVARBR01_API int32_t afgr_(int64_t plan, int32_t* bytes);

// afgrg: FFT get grid-only work-area size: makes the plan grid-only and
// writes the bytes of work area its transforms need then (at most N x 8 +
// 144, about half of afgr_'s): the complex bins alone, without the staging
// copy that buffers off the 16-byte grid go through. For owners whose every
// buffer lies on that grid (as the memory pool's do); a grid-only plan's
// transforms refuse a buffer off it (TVARBR01_ERR_ALIGN, the buffer left as
// it was). The same bits as with afgr_'s area. Set-up only: takes the
// handles' lock.
TVARBR01_API int32_t afgrg(int64_t plan, int32_t* bytes);

// affr_: FFT free: frees the plan; a handle that is not live is ignored.
// Set-up only: takes the handles' lock (never waits for a size being
// measured).
TVARBR01_API int32_t affr_(int64_t plan);

// affri: forward real transform in place: N time samples become the packed
// spectrum. Any 8-byte aligned buffer works; 16-byte aligned ones (as the
// memory pool gives) are fastest, and both give the same bits. The work area
// (afgr_, or afgrg for a grid-only plan) is required.
TVARBR01_API int32_t affri(double* buf, int64_t plan, void* work);

// afrri: inverse real transform in place, scaled by 1/N.
TVARBR01_API int32_t afrri(double* buf, int64_t plan, void* work);

// ampfi: multiply packed in place: b = a x b over packed spectra of n doubles.
TVARBR01_API int32_t ampfi(const double* a, double* b, int32_t n);

// ampf_: multiply packed: out = a x b over packed spectra of n doubles; out
// may be a or b.
TVARBR01_API int32_t ampf_(const double* a, const double* b, double* out, int32_t n);

// aafi_: add in place: dst[i] += src[i] for i < n.
TVARBR01_API int32_t aafi_(const double* src, double* dst, int32_t n);

// acpfc: convert packed to complex: writes bins 0 .. N/2 of the packed
// spectrum of N doubles as (real, imaginary) pairs (N/2 + 1 pairs).
TVARBR01_API int32_t acpfc(const double* packed, double* complexOut, int32_t n);

// astnt: set thread count of the library (at least 1). Transforms run on the
// calling thread; the count is kept and reported.
TVARBR01_API int32_t astnt(int32_t count);

// agtnt: get thread count.
TVARBR01_API int32_t agtnt(int32_t* count);

// asftz: set flush-to-zero of the calling thread on (mode != 0) or off; the
// second argument is reserved (0).
TVARBR01_API int32_t asftz(int32_t mode, int32_t reserved);

// asdaz: set denormals-are-zero of the calling thread on (mode != 0) or off.
TVARBR01_API int32_t asdaz(int32_t mode);

#ifdef __cplusplus
}
#endif
