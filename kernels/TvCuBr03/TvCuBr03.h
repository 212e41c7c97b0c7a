#pragma once
// TvCuBr03: the GPU bridge library the engine loads on first use. This build
// runs on the processor: memory is ordinary aligned memory, "device" plans are
// single-precision FFTW plans, and the convolution instances are uniformly
// partitioned FFT convolutions in float. Plain C interface; the engine does not
// link it but resolves these functions by name from the library file.
//
// "ok" answers are 8-bit: non-zero for success. Every function that writes
// into a caller's buffer is told the buffer's capacity and refuses (answers 0,
// writes nothing) when the work would not fit. Bad handles, null pointers and
// out-of-range arguments are refused the same way.
//
// Convolution instances are uniformly partitioned: the frequency-domain delay
// line advances by one partition per process call, so the result is the
// convolution when every call carries partition size samples (the kernel
// players call with block length = partition size).
//
// Mirrored rings (convolution instances): a ring of 3F doubles is used at
// positions p from F to 2F - 1; every result sample added at p + m is also
// added at p + m - F, so the samples written beyond 2F are found at the
// wrapped position.
#include <stddef.h>
#include <stdint.h>

#if defined(TVCUBR03_BUILD)
#define TVCUBR03_API __attribute__((visibility("default")))
#else
#define TVCUBR03_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Capacity of the description buffers of cudabridge_cudav and cudabridge_versn
// that the engine hands in.
#define TVCUBR_TEXT_CAP 256
// Sub-blocks a chain exchange memory holds (the chain sub-block counter of a
// process call must stay below it for the call to take part in the chain).
#define TVCUBR_EXCH_SUBS 8

// Parameter record of a convolution instance, seven 32-bit values in order.
typedef struct TvCuBrParm {
  int32_t parts;     // partition count C = ceil(kernel length / partition size)
  int32_t block;     // block length B: most samples of one process call
  int32_t fftsize;   // F: power of two, at least B + partition size - 1
  int32_t bins;      // F/2 + 1 (first family) or F (second family)
  int32_t kernlen;   // kernel length (taps read from the kernel vectors)
  int32_t partsize;  // partition size P
  int32_t fftsize2;  // F again
} TvCuBrParm;

// Gains record of the float mixer (cudabridge_avvmx), in order.
typedef struct TvCuBrGains {
  double gain, scale;
  double ll, lr, rl, rr;  // matrix: left-to-left, left-to-right, ...
  double w0, w1;          // pair weights
  int32_t i0, i1;         // pair input indexes; -1 = none
} TvCuBrGains;

// cudabridge_devcs: number of devices (this build: 1).
TVCUBR03_API int32_t cudabridge_devcs(void);
// cudabridge_init_: starts the bridge; answers 1.
TVCUBR03_API int32_t cudabridge_init_(int32_t flags);
// cudabridge_stop_: stops the bridge; answers 1.
TVCUBR03_API int32_t cudabridge_stop_(int32_t flags);
// cudabridge_cudav: is the runtime usable; writes the runtime's description
// (NUL-terminated, at most cap bytes) into *buf.
TVCUBR03_API uint8_t cudabridge_cudav(int32_t flags, char** buf, int32_t cap);
// cudabridge_check: self test of the transforms; ok.
TVCUBR03_API uint8_t cudabridge_check(void);
// cudabridge_versn: writes the bridge's description (NUL-terminated, at most
// cap bytes) into *buf.
TVCUBR03_API uint8_t cudabridge_versn(char** buf, int32_t cap);

// cudabridge_mallc: *ptr := bytes of zeroed, aligned memory; ok.
TVCUBR03_API uint8_t cudabridge_mallc(void** ptr, int64_t bytes);
// cudabridge_free_: releases memory from cudabridge_mallc or cudabridge_avnwe.
TVCUBR03_API void cudabridge_free_(void* ptr);

// cudabridge_plan_: a float transform plan of F points (F a power of two, at
// least 2) for `batch` transforms spaced by n = F/2 + 1 complex values (2n
// floats): direction -1 real to complex (F reals in, n complex out), 1 complex
// to real; in place when in == out. Not normalised. incap and outcap are the
// bytes available at in and out; each must hold batch x 8n bytes. *plan
// receives the plan; ok.
TVCUBR03_API uint8_t cudabridge_plan_(int32_t fftsize, void* in, void* out, int32_t dir,
                                      int32_t batch, void** plan, int64_t incap, int64_t outcap);
// cudabridge_despl: destroys a plan (null: nothing).
TVCUBR03_API void cudabridge_despl(void* plan);
// cudabridge_exect: runs a plan on the memory it was made for; ok.
TVCUBR03_API uint8_t cudabridge_exect(void* plan);

// First family (bins F/2 + 1, real transforms): convolution instances.
// cudabridge_op32p: creates an instance from the parameter record; ok.
TVCUBR03_API uint8_t cudabridge_op32p(const TvCuBrParm* parm, void** handle);
// cudabridge_op32d: destroys the instance (state is the caller's, unused).
TVCUBR03_API void cudabridge_op32d(void* handle, void* state);
// cudabridge_op32c: clears the history; with flag also the kernel (silent
// until the kernel-changed flag is set again).
TVCUBR03_API void cudabridge_op32c(void* handle, void* state, uint8_t flag);
// cudabridge_opchp: chain set-up. Mode 0 (head): *exch receives the
// instance's own exchange memory; modes 1 (add into the chain) and 2 (take the
// chain and output): *exch holds the head's; mode 3: alone. exlen must be
// 2 x bins (floats per channel and sub-block). ok.
TVCUBR03_API uint8_t cudabridge_opchp(void* handle, void** exch, int32_t mode, int32_t exlen);
// cudabridge_opchd: undoes the chain set-up (mode 3, own exchange freed).
TVCUBR03_API void cudabridge_opchd(void* handle, void* state);
// cudabridge_cnm15: one channel's block: count (1..B) input doubles are
// convolved, the result accumulated into the mirrored ring at position pos
// (F <= pos < 2F, ring of 3F doubles) and count output doubles read there.
// When *changed is set the channel's kernel spectra are rebuilt from kern
// (kernel length doubles); the right channel (1) clears the flag. ok.
TVCUBR03_API uint8_t cudabridge_cnm15(void* handle, const double* in, double* out,
                                      const double* kern, double* ring, int32_t pos,
                                      int32_t channel, uint8_t* changed, int32_t count);
// cudabridge_cnm16: as cudabridge_cnm15 with the chain mode of the set-up,
// the spectra placed in the exchange at sub-block `sub`; with mono the right
// channel uses the left channel's kernel spectra.
TVCUBR03_API uint8_t cudabridge_cnm16(void* handle, const double* in, double* out,
                                      const double* kern, double* ring, int32_t pos,
                                      uint8_t mono, int32_t channel, uint8_t* changed,
                                      int16_t sub, int32_t count);

// Second family (bins F, complex transforms): the same calls.
TVCUBR03_API uint8_t cudabridge_af32p(const TvCuBrParm* parm, void** handle);
TVCUBR03_API void cudabridge_af32d(void* handle, void* state);
TVCUBR03_API void cudabridge_af32c(void* handle, void* state, uint8_t flag);
TVCUBR03_API uint8_t cudabridge_afchp(void* handle, void** exch, int32_t mode, int32_t exlen);
TVCUBR03_API void cudabridge_afchd(void* handle, void* state);
TVCUBR03_API uint8_t cudabridge_cnm17(void* handle, const double* in, double* out,
                                      const double* kern, double* ring, int32_t pos,
                                      uint8_t mono, int32_t channel, uint8_t* changed,
                                      int16_t sub, int32_t count);

// Float vectors (element functions of the float family).
// cudabridge_avnwe: *result := count x channels zeroed floats (release with
// cudabridge_free_); ok.
TVCUBR03_API uint8_t cudabridge_avnwe(float** result, int32_t count, int32_t channels,
                                      int32_t reserved);
// cudabridge_avcpe: dst[offset, offset + n) := src[0, n), or zeros without a
// source; with flush the first n values of dst are flushed of denormals.
TVCUBR03_API void cudabridge_avcpe(float* dst, const float* src, int32_t n, uint8_t unused,
                                   int32_t offset, uint8_t flush);
// cudabridge_avade: both vectors times gain.
TVCUBR03_API void cudabridge_avade(float* left, float* right, int32_t n, float gain);
// cudabridge_avfde: prepare: window the first w samples, fade out the last e
// of the first a samples, flush over a samples when either was applied.
TVCUBR03_API void cudabridge_avfde(int32_t a, float* left, float* right, int32_t w,
                                   const double* window, int32_t e, const double* fade);
// cudabridge_avvmx: mixer (see TvCuBrGains): unless skip, outputs scaled by
// gains.scale, then inputs added by pair or all, plainly or through the
// matrix; outputs flushed over n values.
TVCUBR03_API void cudabridge_avvmx(uint8_t skip, uint8_t pair, uint8_t matrix,
                                   const TvCuBrGains* gains, int32_t n, int32_t k, float* outl,
                                   float* outr, float* const* inl, float* const* inr);
// cudabridge_cnm18: reserved; answers 0 (not supported).
TVCUBR03_API uint8_t cudabridge_cnm18(void);

#ifdef __cplusplus
}
#endif
