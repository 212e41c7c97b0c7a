/*
 * Runs the kernel vector operations on the CPU in doubles, mostly through the asmbridge routines,
 * with storage taken from the pool. Most operations return without effect when a required pointer
 * is null or a count is below 1. Those that change samples end by passing their outputs through
 * one shared flush helper, which skips null or empty arrays by itself.
 */
#include "engine/dsp/KernelElems.h"

#include <algorithm>

#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

void flush(double* p, int32_t n) {
  if (p != nullptr && n > 0) asmbridge_kllad(n, &p);
}

}  // namespace

int32_t kelsize() { return 8; }

double* kmemallc(CoreCudb*, CorePool* pool, int32_t n) {
  if (pool == nullptr || n < 1) return nullptr;
  return static_cast<double*>(pool->alloc(0, n, CoreStrg()));
}

void kmemfree(CoreCudb*, CorePool* pool, double* block) {
  if (pool != nullptr && block != nullptr) pool->giveb(block);
}

void kveccopy(CoreCudb*, double* dst, const double* src, int32_t n, uint8_t, int32_t offset,
              bool flush_) {
  if (dst == nullptr || n < 1 || offset < 0) return;
  // The ranges may not overlap with dst + offset inside the source, as std::copy runs forward.
  if (src != nullptr)
    std::copy(src, src + n, dst + offset);
  else
    std::fill(dst + offset, dst + offset + n, 0.0);
  if (flush_) flush(dst, n);
}

void kvecscal(CoreCudb*, double* l, double* r, int32_t n, double gain) {
  if (l == nullptr || r == nullptr || n < 1) return;
  asmbridge_mixr1(n, &l, &r, gain);
  flush(l, n);
  flush(r, n);
}

void kvecprep(CoreCudb*, int32_t a, double* l, double* r, int32_t wlen, const double* window,
              int32_t e, const double* fade) {
  if (l == nullptr || r == nullptr) return;
  const bool win = wlen > 0 && window != nullptr;
  const bool fo = e > 0 && fade != nullptr;
  // Window and fade are independent: either may be missing, and samples covered by both get the
  // product of the two.
  if (win) {
    for (int32_t i = 0; i < wlen; ++i) {
      l[i] *= window[i];
      r[i] *= window[i];
    }
  }
  if (fo) asmbridge_mkefo(a, e, l, r, fade);
  if (win || fo) {
    flush(l, a);
    flush(r, a);
  }
}

void kvecmixr(CoreCudb*, bool skip, bool pair, bool matrix, const CoreKgns* g, int32_t n,
              int32_t k, double* outL, double* outR, double* const* inL, double* const* inR) {
  if (outL == nullptr || outR == nullptr || g == nullptr || n < 1) return;
  auto add = [&](int32_t i, double f) {
    // An input counts only with both sides present; one missing side drops the pair.
    if (inL == nullptr || inR == nullptr || inL[i] == nullptr || inR[i] == nullptr) return;
    double* a = inL[i];
    double* b = inR[i];
    if (matrix)
      asmbridge_mixr3(n, &outL, &outR, &a, &b, f * g->ll, f * g->lr, f * g->rr, f * g->rl);
    else
      asmbridge_mixr2(n, &outL, &outR, &a, &b, f);
  };
  if (!skip) {
    // Scaling comes before adding, so the inputs are not scaled: output 2, scale 0.5 and input 3
    // at gain 0.1 give 1.3.
    asmbridge_mixr1(n, &outL, &outR, g->scale);
    if (pair) {
      for (int e = 0; e < 2; ++e)
        if (g->idx[e] >= 0 && g->idx[e] < k) add(g->idx[e], g->w[e]);
    } else {
      for (int32_t i = 0; i < k; ++i) add(i, g->gain);
    }
  }
  // Reached with skip set too, so untouched outputs are still flushed.
  flush(outL, n);
  flush(outR, n);
}

void kvecmix1(CoreCudb*, bool skip, bool pair, bool, const CoreKgns* g, int32_t n, int32_t k,
              double* outL, double* outR, double* const* inL, double* const*) {
  if (outL == nullptr || g == nullptr) return;
  // A missing input counts as 0.0, and the right inputs are never read.
  auto in = [&](int32_t i) { return inL != nullptr && inL[i] != nullptr ? inL[i][0] : 0.0; };
  if (!skip) {
    // The sum is built aside and stored once, so an input that aliases outL still reads the old
    // value.
    double v = g->scale * outL[0];
    if (pair) {
      for (int e = 0; e < 2; ++e)
        if (g->idx[e] >= 0 && g->idx[e] < k) v += in(g->idx[e]) * g->w[e];
    } else {
      for (int32_t i = 0; i < k; ++i) v += in(i) * g->gain;
    }
    outL[0] = v;
  }
  flush(outL, n);
  flush(outR, n);
}
