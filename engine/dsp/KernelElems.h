#pragma once
// Kernel element functions of the double family: the kernel node trees
// allocate, copy, scale, prepare and mix the kernel vectors they hand to a
// kernel unit through these (every slot of the method table carries them).
// The context argument (the player's GPU bridge) is not used.
#include <cstdint>

#include "engine/dsp/CoreKmtb.h"

// kelsize: element size: 8 bytes (doubles).
int32_t kelsize();
// kmemallc: memory allocate: n zeroed doubles from the pool (null when n < 1).
double* kmemallc(CoreCudb* ctx, CorePool* pool, int32_t n);
// kmemfree: memory free: gives a block from kmemallc back (none ignored).
void kmemfree(CoreCudb* ctx, CorePool* pool, double* block);
// kveccopy: vector copy: dst[offset, offset + n) := src[0, n), or zeros
// without a source; with flush the first n values of dst are flushed.
void kveccopy(CoreCudb* ctx, double* dst, const double* src, int32_t n, uint8_t unused,
              int32_t offset, bool flush);
// kvecscal: vector scale: both arrays times the gain, then flushed.
void kvecscal(CoreCudb* ctx, double* l, double* r, int32_t n, double gain);
// kvecprep: vector prepare: window over the first wlen samples, fade-out of
// the last e of the first a samples, then (when either applied) a flush.
void kvecprep(CoreCudb* ctx, int32_t a, double* l, double* r, int32_t wlen,
              const double* window, int32_t e, const double* fade);
// kvecmixr: vector mixer: outputs scaled by g.scale (unless skip), then the
// inputs added (pair mode: the two pair entries with their weights;
// otherwise every input with g.gain; with matrix through the 2x2 matrix);
// both outputs flushed over n values in every case.
void kvecmixr(CoreCudb* ctx, bool skip, bool pair, bool matrix, const CoreKgns* g, int32_t n,
              int32_t k, double* outL, double* outR, double* const* inL, double* const* inR);
// kvecmix1: the single-value mixer into outL only (inputs are single values
// at inL[i][0]); flushes both outputs over n values.
void kvecmix1(CoreCudb* ctx, bool skip, bool pair, bool matrix, const CoreKgns* g, int32_t n,
              int32_t k, double* outL, double* outR, double* const* inL, double* const* inR);
