// The GPU strategies of the kernel method table (slots 12 to 15), run through
// the GPU bridge. Slot 12 does its transforms in the bridge and the spectral
// products with the convolution kernel library, in float; slots 13 to 15 hand
// the whole convolution to the bridge's convolution instances. Every init
// frees what it made when a bridge call fails and then answers false.
#include <cstdint>
#include <cstring>

#include "engine/dsp/CoreCudb.h"
#include "engine/dsp/CoreKmtb.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

// The transform length: v rounded up to a power of two (below 1: 0; a power
// of two of at least 2 stays; any other value, 1 included, becomes the next
// power of two above it). 0 when the result would not fit.
int32_t roundUp(int64_t v) {
  // The search runs in 64 bits and starts at 2, so F / 2 + 1 is at least two bins: 1 becomes 2,
  // 511 becomes 512 and 512 stays.
  if (v < 1) return 0;
  int64_t f = 2;
  while (f < v) f <<= 1;
  // Checked before narrowing, since a length above 2^30 has no larger power of two that fits
  // int32_t.
  return f > (int64_t{1} << 30) ? 0 : static_cast<int32_t>(f);
}

// Sizes shared by every GPU init: P, C and F from the descriptor and block.
bool sizes(const CoreKdsc* d, int32_t block, int32_t* P, int32_t* C, int32_t* F) {
  // C is klen / part rounded up, and F leaves room for the full linear convolution of one block
  // with one partition. Block 256, part 256 and klen 1000 give C = 1255 / 256 = 4 and F =
  // roundUp(511) = 512.
  if (block < 1 || d->part < 1 || d->klen < 1) return false;
  *P = d->part;
  *C = static_cast<int32_t>((int64_t{d->klen} + d->part - 1) / d->part);
  *F = roundUp(int64_t{block} + d->part - 1);
  return *F > 0;
}

// The bridge of a strategy, loaded and started; null when there is none.
CoreCudb* bridge(CoreKwst* w) { return (w->gpu && w->gpu->start()) ? w->gpu : nullptr; }

// The bridge for release, clear and process: loaded, or null.
CoreCudb* loadedBridge(const CoreKwst* w) { return (w->gpu && w->gpu->loaded()) ? w->gpu : nullptr; }

// A stand-in flag for units without a kernel-changed flag.
uint8_t* changedFlag(CoreKwst* w, uint8_t* never) {
  *never = 0;
  // The substitute lives in the caller's frame, so the pointer is good for that one process call
  // and must not be kept.
  return w->kchg ? w->kchg : never;
}

}  // namespace

// ---- Slot 12: bridge transforms, library spectral products ---------------

bool kmaacfi(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  int32_t P = 0, C = 0, F = 0;
  CoreCudb* g = bridge(w);
  if (!g || !sizes(d, block, &P, &C, &F)) return false;
  const CoreCudb::Fns& fn = g->fn();
  const int32_t n = F / 2 + 1;
  // The transforms run in place, so each buffer is sized for the spectrum, not the samples: F =
  // 512 gives n = 257 and 2056 bytes, two floats more than 512 samples take.
  const int64_t half = int64_t{8} * n;   // bytes of n complex floats
  const int64_t spectra = half * C;      // bytes of C such spectra
  w->P = P;
  w->C = d->C = C;
  w->F = d->F = F;
  w->bins = n;
  w->scale = 1.0 / F;
  w->plen.reszb(d->pool, C * static_cast<int32_t>(sizeof(int32_t)));
  auto* plen = static_cast<int32_t*>(w->plen.raw());
  // The last partition may be short: klen 1000 with P = 256 gives 256, 256, 256 and 232. kmaacf
  // copies just this many samples and leaves the rest zero.
  for (int32_t j = 0; j < C; ++j) plen[j] = (d->klen - j * P < P) ? d->klen - j * P : P;
  d->rot = 0;
  // The state points at the descriptor's counter instead of copying it, so the descriptor must
  // outlive every kmaacf call on this state.
  w->rot = &d->rot;
  *ringUnit = F;
  // One allocation holds two spectra: the lower half takes the inverse transform, the upper half
  // the input block and its spectrum. They are apart because the input spectrum is still needed
  // while products are formed.
  bool ok = fn.mallc(reinterpret_cast<void**>(&w->gstage), 2 * half) != 0;
  if (ok) {
    std::memset(w->gstage, 0, static_cast<size_t>(2 * half));
    float* upper = w->gstage + 2 * n;
    ok = fn.plan_(F, upper, upper, -1, 1, &w->gplanf, half, half) &&
         fn.plan_(F, w->gstage, w->gstage, 1, 1, &w->gplani, half, half);
  }
  for (int c = 0; ok && c < 2; ++c) {
    // Each channel gets one plan that transforms all C partitions in a single call. The && chain
    // stops at the first failure, and the loop condition then skips the other channel.
    ok = fn.mallc(reinterpret_cast<void**>(&w->gspec[c]), spectra) &&
         fn.plan_(F, w->gspec[c], w->gspec[c], -1, C, &w->gplank[c], spectra, spectra) &&
         fn.mallc(reinterpret_cast<void**>(&w->gacc[c]), spectra);
    if (ok) {
      std::memset(w->gspec[c], 0, static_cast<size_t>(spectra));
      std::memset(w->gacc[c], 0, static_cast<size_t>(spectra));
    }
  }
  d->init1 = d->init2 = 1;
  // This must follow the line that raises init1 and init2, because the release puts both back to
  // 0.
  if (!ok) kmaacfr(d, w);
  return ok;
}

void kmaacfr(CoreKdsc* d, CoreKwst* w) {
  // Bridge objects can be given back only while the bridge is loaded. The pointers are nulled
  // either way, so kmaacf answers -1 after a release.
  if (CoreCudb* g = loadedBridge(w)) {
    const CoreCudb::Fns& fn = g->fn();
    fn.despl(w->gplanf);
    fn.despl(w->gplani);
    for (int c = 0; c < 2; ++c) {
      fn.despl(w->gplank[c]);
      fn.free_(w->gspec[c]);
      fn.free_(w->gacc[c]);
    }
    fn.free_(w->gstage);
  }
  w->gplanf = w->gplani = nullptr;
  for (int c = 0; c < 2; ++c) {
    w->gplank[c] = nullptr;
    w->gspec[c] = w->gacc[c] = nullptr;
  }
  w->gstage = nullptr;
  w->plen.free_();
  d->init1 = d->init2 = 0;
}

// The flag also wipes the kernel spectra. Products then stay zero until a raised kernel-changed
// flag makes kmaacf rebuild them; the time-domain rings are not touched here.
void kmaacfc(CoreKdsc*, CoreKwst* w, bool flag) {
  const size_t spectra = size_t{8} * static_cast<size_t>(w->bins) * static_cast<size_t>(w->C);
  if (w->gstage) std::memset(w->gstage, 0, size_t{16} * static_cast<size_t>(w->bins));
  for (int c = 0; c < 2; ++c) {
    if (w->gacc[c]) std::memset(w->gacc[c], 0, spectra);
    if (flag && w->gspec[c]) std::memset(w->gspec[c], 0, spectra);
  }
}

int32_t kmaacf(double* inL, double* inR, double* outL, double* outR, const double* kL,
               const double* kR, double* ringL, double* ringR, int32_t u, int32_t p, void* state) {
  auto* w = static_cast<CoreKwst*>(state);
  CoreCudb* g = loadedBridge(w);
  const int32_t F = w->F, n = w->bins, C = w->C, B = w->block;
  // gacc[1] is the last buffer kmaacfi allocates, so its presence stands for the others. B + P - 1
  // must not exceed F, or the circular convolution would wrap its tail onto the block's start.
  if (!g || !w->gstage || !w->gacc[1] || B < 1 || B > F - w->P + 1 || u != F) return -1;
  const CoreCudb::Fns& fn = g->fn();
  const auto* plen = static_cast<const int32_t*>(w->plen.raw());
  float* upper = w->gstage + 2 * n;
  const int32_t t = *w->rot;
  double* const ins[2] = {inL, inR};
  double* const outs[2] = {outL, outR};
  const double* const kerns[2] = {kL, kR};
  double* const rings[2] = {ringL, ringR};
  for (int c = 0; c < 2; ++c) {
    // The forward transform of the previous channel left its spectrum here, so the samples past B
    // must be zeroed again.
    std::memset(upper, 0, sizeof(float) * 2 * static_cast<size_t>(n));
    for (int32_t i = 0; i < B; ++i) upper[i] = static_cast<float>(ins[c][i]);
    fn.exect(w->gplanf);
    if (w->kchg && *w->kchg) {
      float* kspec = w->gspec[c];
      // The spectra overwrote the samples in place, so the whole set is cleared to give every
      // partition its zero padding before the new transform.
      std::memset(kspec, 0, sizeof(float) * 2 * static_cast<size_t>(n) * static_cast<size_t>(C));
      for (int32_t j = 0; j < C; ++j)
        for (int32_t i = 0; i < plen[j]; ++i) kspec[2 * n * j + i] = static_cast<float>(kerns[c][j * w->P + i]);
      fn.exect(w->gplank[c]);
      // Lowered only after the right channel; lowering it earlier would leave the right kernel on
      // its old spectra.
      if (c == 1) *w->kchg = 0;
    }
    // Partition j is due j calls from now, so its product goes to accumulator (t + j) % C. With C
    // = 4 and t = 3, partitions 0 to 3 go to accumulators 3, 0, 1 and 2.
    for (int32_t j = 0; j < C; ++j)
      asmbridge_maacf(n, upper, w->gspec[c] + 2 * n * j, w->gacc[c] + 2 * n * ((t + j) % C));
    float* acc = w->gacc[c] + 2 * n * t;
    std::memcpy(w->gstage, acc, sizeof(float) * 2 * static_cast<size_t>(n));
    // Accumulator t is complete and copied out, and must be empty now: on the next call it
    // receives partition C - 1.
    std::memset(acc, 0, sizeof(float) * 2 * static_cast<size_t>(n));
    fn.exect(w->gplani);
    double* ring = rings[c];
    // The forward and inverse pair is unscaled, so 1 / F is applied here. Each value is added at p
    // + m and at its mirror one ring unit lower, which requires p >= u and a ring of at least p +
    // F values.
    for (int32_t m = 0; m < F; ++m) {
      const double y = w->gstage[m] * w->scale;
      ring[p + m] += y;
      ring[p + m - u] += y;
    }
    // Only the B finished samples are taken and cleared in both copies; the tail beyond them waits
    // for later calls to add to it.
    for (int32_t i = 0; i < B; ++i) {
      outs[c][i] = ring[p + i];
      ring[p + i] = 0.0;
      ring[p + i - u] = 0.0;
    }
  }
  *w->rot = (t + 1) % C;
  return 0;
}

// ---- Slots 13 to 15: convolution in the bridge ----------------------------

namespace {

// Init of slots 13 to 15: the second family (slot 15) has F bins.
bool convInit(CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit, bool second, bool chain) {
  int32_t P = 0, C = 0, F = 0;
  CoreCudb* g = bridge(w);
  if (!g || !sizes(d, block, &P, &C, &F)) return false;
  // F = 512 gives 257 bins in the first family and 512 in the second.
  const int32_t bins = second ? F : F / 2 + 1;
  w->P = P;
  w->C = d->C = C;
  w->F = d->F = F;
  w->bins = bins;
  *ringUnit = F;
  // Filled by position, so the order must match the fields of TvCuBrParm.
  const TvCuBrParm parm{C, block, F, bins, d->klen, P, F};
  d->ghandle = nullptr;
  // The state holds the address of the descriptor's handle cell, so a handle nulled on release is
  // seen at once by the process functions, which test both levels.
  w->ghandle = &d->ghandle;
  const bool ok = (second ? g->fn().af32p(&parm, &d->ghandle) : g->fn().op32p(&parm, &d->ghandle)) != 0;
  if (chain) {
    d->chainCap = 1;
    // Two values per bin: with F = 512 that is 514 for the first family and 1024 for the second.
    d->exlen = 2 * bins;
  }
  d->init1 = d->init2 = 1;
  return ok;
}

void convRelease(CoreKdsc* d, CoreKwst* w, bool second) {
  CoreCudb* g = loadedBridge(w);
  if (g && d->ghandle) (second ? g->fn().af32d : g->fn().op32d)(d->ghandle, w);
  // Nulling the cell keeps a second release from destroying the same handle again.
  d->ghandle = nullptr;
  w->ghandle = nullptr;
  d->init1 = d->init2 = 0;
}

void convClear(CoreKdsc* d, CoreKwst* w, bool flag, bool second) {
  CoreCudb* g = loadedBridge(w);
  if (g && d->ghandle) (second ? g->fn().af32c : g->fn().op32c)(d->ghandle, w, flag ? 1 : 0);
}

bool chainSet(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen, bool second) {
  CoreCudb* g = loadedBridge(w);
  if (!g || !d->ghandle) return false;
  // The bridge gets the address of a local copy, so it can put another exchange buffer in its
  // place; whatever comes back is published in exUse.
  void* p = exch;
  const bool ok = (second ? g->fn().afchp : g->fn().opchp)(d->ghandle, &p, mode, exlen) != 0;
  d->exUse = p;
  w->cmode = static_cast<int16_t>(mode);
  w->exlen = exlen;
  return ok;
}

void chainRelease(CoreKdsc* d, CoreKwst* w, bool second) {
  CoreCudb* g = loadedBridge(w);
  if (g && d->ghandle) (second ? g->fn().afchd : g->fn().opchd)(d->ghandle, w);
  w->cmode = 3;
  d->exUse = nullptr;
}

// Process of slots 14 and 15: left with the mono flag, right with the left
// kernel when mono.
int32_t chainProcess(double* inL, double* inR, double* outL, double* outR, const double* kL,
                     const double* kR, double* ringL, double* ringR, int32_t p, CoreKwst* w,
                     bool second) {
  CoreCudb* g = loadedBridge(w);
  if (!g || !w->ghandle || !*w->ghandle) return -1;
  const auto run = second ? g->fn().cnm17 : g->fn().cnm16;
  uint8_t never = 0;
  uint8_t* changed = changedFlag(w, &never);
  const uint8_t mono = w->mono ? 1 : 0;
  void* h = *w->ghandle;
  // A failing left call skips the right one, and the whole block then answers -1.
  const bool ok = run(h, inL, outL, kL, ringL, p, mono, 0, changed, w->sub, w->block) &&
                  run(h, inR, outR, mono ? kL : kR, ringR, p, mono, 1, changed, w->sub, w->block);
  return ok ? 0 : -1;
}

}  // namespace

bool kop32pi(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  return convInit(d, w, block, ringUnit, false, false);
}
// Differs from kop32pi only in the chain fields, chainCap and exlen; both share kop32d and kop32c.
bool kop32ci(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  return convInit(d, w, block, ringUnit, false, true);
}
void kop32d(CoreKdsc* d, CoreKwst* w) { convRelease(d, w, false); }
void kop32c(CoreKdsc* d, CoreKwst* w, bool flag) { convClear(d, w, flag, false); }
bool kopchp(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen) {
  return chainSet(d, w, exch, mode, exlen, false);
}
void kopchd(CoreKdsc* d, CoreKwst* w) { chainRelease(d, w, false); }

bool kaf32pi(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  return convInit(d, w, block, ringUnit, true, true);
}
void kaf32d(CoreKdsc* d, CoreKwst* w) { convRelease(d, w, true); }
void kaf32c(CoreKdsc* d, CoreKwst* w, bool flag) { convClear(d, w, flag, true); }
bool kafchp(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen) {
  return chainSet(d, w, exch, mode, exlen, true);
}
void kafchd(CoreKdsc* d, CoreKwst* w) { chainRelease(d, w, true); }

int32_t kdispat(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t, int32_t p, void* state) {
  auto* w = static_cast<CoreKwst*>(state);
  CoreCudb* g = loadedBridge(w);
  if (!g || !w->ghandle || !*w->ghandle) return -1;
  uint8_t never = 0;
  uint8_t* changed = changedFlag(w, &never);
  void* h = *w->ghandle;
  // No mono flag or sub-block index is passed here, so the right channel plays kR even when the
  // state asks for mono.
  const bool ok = g->fn().cnm15(h, inL, outL, kL, ringL, p, 0, changed, w->block) &&
                  g->fn().cnm15(h, inR, outR, kR, ringR, p, 1, changed, w->block);
  return ok ? 0 : -1;
}

int32_t kdispch(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t, int32_t p, void* state) {
  return chainProcess(inL, inR, outL, outR, kL, kR, ringL, ringR, p, static_cast<CoreKwst*>(state), false);
}

int32_t kdispaf(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t, int32_t p, void* state) {
  return chainProcess(inL, inR, outL, outR, kL, kR, ringL, ringR, p, static_cast<CoreKwst*>(state), true);
}
