// The bridge's runtime, memory, transform plans and float vectors.
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <new>

#include "Planner.h"
#include "TvCuBr03.h"

namespace {

// Supplies the bridge's memory, FFTW plans and float vector operations behind a C interface, with
// processor memory standing in for device memory. A transform goes from allocation to plan
// creation, execution, plan destruction and release, and the self test walks that same path. Plan
// creation and destruction share one process-wide lock, while execution runs without it. The
// vector functions work in place on the caller's buffers and replace denormal results with +0.
const char kDescription[] = "TvCuBr03 processor bridge (single precision)";

// Copies the description into a caller's buffer of cap bytes.
bool putText(char** buf, int32_t cap) {
  if (!buf || !*buf || cap < 1) return false;
  // The text is cut to leave room for the terminator: a cap of 5 copies 4 characters, and a cap of
  // 1 writes only the NUL.
  const size_t n = std::min<size_t>(sizeof kDescription - 1, static_cast<size_t>(cap) - 1);
  std::memcpy(*buf, kDescription, n);
  (*buf)[n] = '\0';
  return true;
}

struct Plan {
  fftwf_plan plan = nullptr;
};

}  // namespace

namespace tvcubr {
std::mutex& plannerLock() {
  // A function-local static is constructed on first use, and its initialisation is thread-safe in
  // C++, so no set-up call has to precede the first plan.
  static std::mutex lock;
  return lock;
}
}  // namespace tvcubr

namespace {
// When the library is unloaded, the planner's own memory goes with it (the
// engine has destroyed every plan and instance before it unloads the bridge).
__attribute__((destructor)) void releasePlanner() { fftwf_cleanup(); }
}  // namespace

extern "C" {

int32_t cudabridge_devcs(void) { return 1; }

int32_t cudabridge_init_(int32_t) { return 1; }

int32_t cudabridge_stop_(int32_t) { return 1; }

uint8_t cudabridge_cudav(int32_t, char** buf, int32_t cap) { return putText(buf, cap) ? 1 : 0; }

uint8_t cudabridge_versn(char** buf, int32_t cap) { return putText(buf, cap) ? 1 : 0; }

uint8_t cudabridge_check(void) {
  // A unit impulse must transform to a flat spectrum of ones.
  float* mem = nullptr;
  // Eight reals become 8/2 + 1 = 5 complex bins of 8 bytes, so the in-place buffer needs 40 bytes,
  // 8 more than the input samples alone.
  if (!cudabridge_mallc(reinterpret_cast<void**>(&mem), 8 * 5)) return 0;
  void* plan = nullptr;
  uint8_t ok = cudabridge_plan_(8, mem, mem, -1, 1, &plan, 8 * 5, 8 * 5);
  if (ok) {
    // The other samples are already zero, because cudabridge_mallc clears what it hands out.
    mem[0] = 1.0f;
    ok = cudabridge_exect(plan);
    for (int i = 0; ok && i < 5; ++i) ok = (mem[2 * i] == 1.0f && mem[2 * i + 1] == 0.0f);
  }
  // Reached on failure too: a refused plan leaves `plan` null, which cudabridge_despl ignores.
  cudabridge_despl(plan);
  cudabridge_free_(mem);
  return ok ? 1 : 0;
}

uint8_t cudabridge_mallc(void** ptr, int64_t bytes) {
  if (!ptr) return 0;
  *ptr = nullptr;
  // Sizes from 1 byte up to 2^40 bytes are accepted. On any refusal *ptr has already been set to
  // null, so the caller never keeps an old address.
  if (bytes < 1 || bytes > INT64_C(1) << 40) return 0;
  void* p = fftwf_malloc(static_cast<size_t>(bytes));
  if (!p) return 0;
  std::memset(p, 0, static_cast<size_t>(bytes));
  *ptr = p;
  return 1;
}

void cudabridge_free_(void* ptr) {
  if (ptr) fftwf_free(ptr);
}

uint8_t cudabridge_plan_(int32_t fftsize, void* in, void* out, int32_t dir, int32_t batch,
                         void** plan, int64_t incap, int64_t outcap) {
  if (!plan) return 0;
  *plan = nullptr;
  if (!tvcubr::isPow2(fftsize) || fftsize > (1 << 26) || !in || !out || batch < 1 ||
      (dir != -1 && dir != 1))
    return 0;
  const int n = fftsize / 2 + 1;
  // Computed in 64 bits so that a large batch cannot wrap. For F = 8 and batch = 3, n is 5 and
  // each side needs 3 x 8 x 5 = 120 bytes. Real rows are spaced by 2n floats, the same number of
  // bytes as n complex values, which lets in and out be the same memory.
  const int64_t need = static_cast<int64_t>(batch) * 8 * n;
  if (incap < need || outcap < need) return 0;
  const int size = fftsize;
  Plan* p = new (std::nothrow) Plan;
  if (!p) return 0;
  {
    std::lock_guard<std::mutex> guard(tvcubr::plannerLock());
    // Estimated plans never touch the arrays while planning.
    if (dir == -1)
      p->plan = fftwf_plan_many_dft_r2c(1, &size, batch, static_cast<float*>(in), nullptr, 1, 2 * n,
                                        static_cast<fftwf_complex*>(out), nullptr, 1, n,
                                        FFTW_ESTIMATE);
    else
      p->plan = fftwf_plan_many_dft_c2r(1, &size, batch, static_cast<fftwf_complex*>(in), nullptr,
                                        1, n, static_cast<float*>(out), nullptr, 1, 2 * n,
                                        FFTW_ESTIMATE);
  }
  // FFTW reports failure with a null plan; the wrapper is dropped so that a handle given to the
  // caller always carries a usable plan.
  if (!p->plan) {
    delete p;
    return 0;
  }
  *plan = p;
  return 1;
}

// The plan's in and out arrays are not owned by it and stay with the caller.
void cudabridge_despl(void* plan) {
  if (!plan) return;
  Plan* p = static_cast<Plan*>(plan);
  {
    std::lock_guard<std::mutex> guard(tvcubr::plannerLock());
    fftwf_destroy_plan(p->plan);
  }
  delete p;
}

// The arrays named at creation must still be allocated, as the plan keeps their addresses.
uint8_t cudabridge_exect(void* plan) {
  if (!plan) return 0;
  fftwf_execute(static_cast<Plan*>(plan)->plan);
  return 1;
}

uint8_t cudabridge_avnwe(float** result, int32_t count, int32_t channels, int32_t) {
  if (!result) return 0;
  *result = nullptr;
  if (count < 1 || channels < 1) return 0;
  // The product is widened before multiplying: 65536 x 65536 values would overflow 32 bits, but
  // here they give 2^34 bytes, which passes the allocator's limit.
  return cudabridge_mallc(reinterpret_cast<void**>(result),
                          static_cast<int64_t>(count) * channels * static_cast<int64_t>(sizeof(float)));
}

// Copies with memcpy, so src must not overlap the destination range. A null dst, a count below 1
// or a negative offset leaves everything unchanged.
void cudabridge_avcpe(float* dst, const float* src, int32_t n, uint8_t, int32_t offset, uint8_t flush) {
  if (!dst || n < 1 || offset < 0) return;
  if (src)
    std::memcpy(dst + offset, src, static_cast<size_t>(n) * sizeof(float));
  else
    std::memset(dst + offset, 0, static_cast<size_t>(n) * sizeof(float));
  if (flush)
    for (int32_t i = 0; i < n; ++i) dst[i] = tvcubr::flushf(dst[i]);
}

void cudabridge_avade(float* left, float* right, int32_t n, float gain) {
  if (!left || !right || n < 1) return;
  for (int32_t i = 0; i < n; ++i) {
    // The flush follows the multiplication because the gain itself can create a denormal: 1e-30
    // times 1e-10 is 1e-40, which becomes 0.
    left[i] = tvcubr::flushf(left[i] * gain);
    right[i] = tvcubr::flushf(right[i] * gain);
  }
}

void cudabridge_avfde(int32_t a, float* left, float* right, int32_t w, const double* window, int32_t e,
                      const double* fade) {
  if (!left || !right || a < 1) return;
  bool touched = false;
  if (w > 0 && window) {
    // The window may be longer than the signal; entries from index a onwards are ignored.
    for (int32_t i = 0; i < w && i < a; ++i) {
      left[i] = static_cast<float>(left[i] * window[i]);
      right[i] = static_cast<float>(right[i] * window[i]);
    }
    touched = true;
  }
  if (e > 0 && fade) {
    for (int32_t i = 0; i < e; ++i) {
      const int32_t k = a - e + i;
      // A fade longer than the signal starts part-way through its table: a = 4, e = 6 skips
      // entries 0 and 1, and sample 0 takes fade[2]. Samples covered by both window and fade are
      // multiplied by both.
      if (k < 0) continue;
      left[k] = static_cast<float>(left[k] * fade[i]);
      right[k] = static_cast<float>(right[k] * fade[i]);
    }
    touched = true;
  }
  if (touched)
    for (int32_t i = 0; i < a; ++i) {
      left[i] = tvcubr::flushf(left[i]);
      right[i] = tvcubr::flushf(right[i]);
    }
}

void cudabridge_avvmx(uint8_t skip, uint8_t pair, uint8_t matrix, const TvCuBrGains* g, int32_t n,
                      int32_t k, float* outl, float* outr, float* const* inl, float* const* inr) {
  if (!g || !outl || !outr || n < 1) return;
  auto add = [&](int32_t i, double f) {
    // An index outside 0 to k - 1, such as the -1 that means no input, or an input missing either
    // channel adds nothing, so the callers below need no checks of their own.
    if (i < 0 || i >= k || !inl || !inr || !inl[i] || !inr[i]) return;
    for (int32_t s = 0; s < n; ++s) {
      const double l = inl[i][s], r = inr[i][s];
      if (matrix) {
        // Each output takes from both input channels: with f = 1, ll = 1, rl = 0.5, l = 0.2 and r
        // = 0.4, the left output gains 0.2 + 0.2 = 0.4.
        outl[s] = static_cast<float>(outl[s] + f * (g->ll * l + g->rl * r));
        outr[s] = static_cast<float>(outr[s] + f * (g->lr * l + g->rr * r));
      } else {
        outl[s] = static_cast<float>(outl[s] + f * l);
        outr[s] = static_cast<float>(outr[s] + f * r);
      }
    }
  };
  if (!skip) {
    // Scaling comes before the inputs are added, so it affects only what the outputs already held:
    // 0.8 at scale 0.5 plus an input of 0.2 at gain 1 gives 0.6.
    for (int32_t s = 0; s < n; ++s) {
      outl[s] = static_cast<float>(outl[s] * g->scale);
      outr[s] = static_cast<float>(outr[s] * g->scale);
    }
    if (pair) {
      add(g->i0, g->w0);
      add(g->i1, g->w1);
    } else {
      for (int32_t i = 0; i < k; ++i) add(i, g->gain);
    }
  }
  // Runs even when skip is set, in which case it is the only change made to the outputs.
  for (int32_t s = 0; s < n; ++s) {
    outl[s] = tvcubr::flushf(outl[s]);
    outr[s] = tvcubr::flushf(outr[s]);
  }
}

uint8_t cudabridge_cnm18(void) { return 0; }

}  // extern "C"
