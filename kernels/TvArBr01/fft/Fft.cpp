// Real FFT plans and in-place transforms on FFTW's real-to-complex plans.
//
// Each transform runs real-to-complex out of place, from the caller's buffer
// into the complex bins in the work area, and the N/2 + 1 bins are then packed
// into the caller's N doubles (unpacked from them for the inverse, where the
// 1/N scaling rides along). FFTW's half-complex transforms would work in
// place but have no SIMD routines and run three to eight times slower; in-place
// or half-size complex forms estimate worse plans at large sizes. The packing
// pass costs a few per cent.
#include "kernels/TvArBr01/TvArBr01Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// Blocks of the memory pool sit 16 bytes behind a 32-byte aligned address, so
// 16 bytes is the alignment the plans may assume for the caller's buffer.
// Plans are made with that array at exactly that offset from a 64-byte
// boundary, so the planner picks no routine that needs more: one plan serves
// every 16-byte aligned buffer. Buffers off that grid go through a staging
// copy in the work area (same bits). The complex bins always lie in the work
// area on a 64-byte boundary.
constexpr uintptr_t kBufferAlign = 16;
constexpr uintptr_t kWorkAlign = 64;

constexpr uint64_t kLive = 0x54764172466674ULL;  // tag of a usable plan

// The transforms of one size, made once per process and kept until it ends:
// every handle of that size runs them.
struct SizePlans {
  fftw_plan forward;  // real N -> complex N/2 + 1, buffer -> bins
  fftw_plan inverse;  // complex N/2 + 1 -> real N, bins -> buffer
};

// A handle: the size and the shared transforms of that size.
struct FftPlan {
  uint64_t tag;
  int32_t order;
  int32_t n;
  fftw_plan forward;
  fftw_plan inverse;
  double scale;  // 1/N (a power of two: scaling is exact)
  // Grid-only (afgrg): the work area holds the bins alone, so a buffer off
  // the 16-byte grid, which would need the staging copy, is refused.
  uint8_t gridOnly;
};

// Measuring a size runs and times candidate transforms of it: tens of
// milliseconds at 64 points, a second or more at 65536. Larger sizes are
// estimated, which leaves them within a few per cent of measured plans.
constexpr int32_t kLargestMeasuredOrder = 16;

// Up to this size one measurement is short enough for the machine's load to
// decide it (a few microseconds per candidate at 64 points): such sizes are
// measured twice and the two plans and the estimated one are raced, each
// direction on its own, keeping the fastest. Racing takes a few milliseconds
// per size.
constexpr int32_t kLargestRacedOrder = 12;

size_t roundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// Work area, from its first 64-byte boundary: the N/2 + 1 complex bins, then
// N doubles of staging for buffers off the 16-byte grid.
size_t binsBytes(int32_t n) {
  return roundUp((static_cast<size_t>(n) + 2) * sizeof(double), kWorkAlign);
}
size_t workBytes(int32_t n) {
  return kWorkAlign + binsBytes(n) + static_cast<size_t>(n) * sizeof(double);
}
// The work area of a grid-only plan: the bins alone.
size_t gridWorkBytes(int32_t n) { return kWorkAlign + binsBytes(n); }

// FFTW's planner, plan destruction and wisdom are not thread-safe: every use
// of them, the shared transforms and the planning mode are guarded by the
// planner lock, held for as long as a size is measured (up to seconds). The
// set of live handles has its own lock, held only for a look-up or a change,
// so freeing a handle never waits for a measurement. All of them live until
// the process ends, so plans freed by other objects' destructors at exit
// still find them.
std::mutex& plannerLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::mutex& handleLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::unordered_set<const FftPlan*>& livePlans() {
  static auto* s = new std::unordered_set<const FftPlan*>;
  return *s;
}

SizePlans& sizePlans(int32_t order) {
  static auto* table = new SizePlans[TVARBR01_MAX_ORDER + 1]();
  return table[order];
}

// The planning mode for sizes not planned yet: estimated unless changed by
// afplm or, before the first plan, by TALVON_FFT_PLANNING=measure in the
// environment. Measuring the sizes a program load asks for took the load
// seconds (every size timed, the small ones twice on forgotten wisdom, so
// their sub-problems were timed again too), and the host went on hearing
// its input all that while; the estimated plans play within a few per cent
// of the measured ones and give the same bits in every process.
int32_t& planningMode() {
  static int32_t mode = [] {
    const char* v = std::getenv("TALVON_FFT_PLANNING");
    return (v != nullptr && std::strcmp(v, "measure") == 0) ? TVARBR01_PLAN_MEASURED : TVARBR01_PLAN_ESTIMATED;
  }();
  return mode;
}

FftPlan* fromHandle(int64_t h) { return reinterpret_cast<FftPlan*>(static_cast<intptr_t>(h)); }

int64_t toHandle(const FftPlan* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Handles are checked cheaply on the transform path (no lock): null and freed
// plans are refused by their tag.
const FftPlan* usable(int64_t h) {
  const FftPlan* p = fromHandle(h);
  return (p != nullptr && p->tag == kLive) ? p : nullptr;
}

// Frees a handle (under the handle lock); the shared transforms of its size
// stay for the next one.
void destroyLocked(FftPlan* p) {
  livePlans().erase(p);
  p->tag = 0;
  delete p;
}

// The scratch arrays of planning: the caller's array at the pool's offset
// and the bins on a 64-byte boundary, as the transforms will meet them.
struct Scratch {
  double* real;
  fftw_complex* bins;
};

// bestOf: the fastest of `count` plans of one direction, by the least time of
// several rounds (a preempted round does not count); the others are
// destroyed. The inverse's input is restored before every run, as its plans
// destroy it.
fftw_plan bestOf(fftw_plan* plans, int32_t count, bool forward, const Scratch& s, int32_t n) {
  using Clock = std::chrono::steady_clock;
  const size_t binBytes = (static_cast<size_t>(n) / 2 + 1) * sizeof(fftw_complex);
  const int32_t runs = std::max(4, 8192 / n);
  auto* saved = static_cast<fftw_complex*>(std::malloc(binBytes));
  if (saved != nullptr) std::memcpy(saved, s.bins, binBytes);
  int32_t best = -1;
  double bestTime = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (plans[i] == nullptr) continue;
    double least = -1;
    for (int32_t round = 0; round < 5 && saved != nullptr; ++round) {
      const auto t0 = Clock::now();
      for (int32_t r = 0; r < runs; ++r) {
        if (forward) {
          fftw_execute_dft_r2c(plans[i], s.real, s.bins);
        } else {
          std::memcpy(s.bins, saved, binBytes);
          fftw_execute_dft_c2r(plans[i], s.bins, s.real);
        }
      }
      const double t = std::chrono::duration<double>(Clock::now() - t0).count();
      if (least < 0 || t < least) least = t;
    }
    if (best < 0 || least < bestTime) {
      best = i;
      bestTime = least;
    }
  }
  std::free(saved);
  for (int32_t i = 0; i < count; ++i)
    if (i != best && plans[i] != nullptr) fftw_destroy_plan(plans[i]);
  return best >= 0 ? plans[best] : nullptr;
}

// Makes the shared transforms of one size the first time it is asked for;
// false when FFTW fails or memory is short (nothing is kept then, so a later
// request tries again). A 1-point transform is the identity and needs no
// FFTW plan.
bool planSizeLocked(int32_t order) {
  const int32_t n = int32_t{1} << order;
  SizePlans& sp = sizePlans(order);
  if (n == 1 || sp.forward != nullptr) return true;
  // The planner sees the caller's array at the pool's offset and the bins on
  // a 64-byte boundary, as the transforms will meet them. Measuring writes
  // over both arrays, so they are scratch of the planner's own.
  void* raw = std::aligned_alloc(kWorkAlign, roundUp(workBytes(n) + kWorkAlign, kWorkAlign));
  if (!raw) return false;
  auto* bins = reinterpret_cast<fftw_complex*>(raw);
  double* real = reinterpret_cast<double*>(static_cast<char*>(raw) + binsBytes(n) + kBufferAlign);
  unsigned flags = FFTW_DESTROY_INPUT;
  if (planningMode() == TVARBR01_PLAN_MEASURED && order <= kLargestMeasuredOrder) {
    flags |= FFTW_MEASURE;
  } else {
    // Estimated plans are a pure function of size, kind, flags and
    // alignment. Forgetting wisdom first keeps measured plans made before
    // from changing which routine a size gets.
    fftw_forget_wisdom();
    flags |= FFTW_ESTIMATE;
  }
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
  if ((flags & FFTW_MEASURE) != 0 && order <= kLargestRacedOrder && order >= 1) {
    // Two measurements (the second on forgotten wisdom, so it measures
    // again) and the estimate, raced on the planner's arrays.
    constexpr int32_t kCandidates = 3;
    fftw_plan fw[kCandidates] = {};
    fftw_plan inv[kCandidates] = {};
    for (int32_t c = 0; c < kCandidates; ++c) {
      fftw_forget_wisdom();
      const unsigned f = FFTW_DESTROY_INPUT | (c < 2 ? FFTW_MEASURE : FFTW_ESTIMATE);
      fw[c] = fftw_plan_dft_r2c_1d(n, real, bins, f);
      inv[c] = fftw_plan_dft_c2r_1d(n, bins, real, f);
    }
    for (int32_t i = 0; i < n; ++i) real[i] = static_cast<double>((i * 7919) % 101) / 101.0 - 0.5;
    const Scratch sc{real, bins};
    forward = bestOf(fw, kCandidates, true, sc, n);
    inverse = bestOf(inv, kCandidates, false, sc, n);
  } else {
    forward = fftw_plan_dft_r2c_1d(n, real, bins, flags);
    inverse = fftw_plan_dft_c2r_1d(n, bins, real, flags);
  }
  std::free(raw);
  if (!forward || !inverse) {
    if (forward) fftw_destroy_plan(forward);
    if (inverse) fftw_destroy_plan(inverse);
    return false;
  }
  sp = SizePlans{forward, inverse};
  return true;
}

// A new handle on the shared transforms of one size (made first when they
// are not yet); null when they cannot be made or memory is short.
FftPlan* create(int32_t order) {
  SizePlans sp{};
  {
    std::lock_guard<std::mutex> lock(plannerLock());
    if (!planSizeLocked(order)) return nullptr;
    sp = sizePlans(order);
  }
  const int32_t n = int32_t{1} << order;
  auto* p = new (std::nothrow) FftPlan{kLive, order, n, sp.forward, sp.inverse, 1.0 / n, 0};
  if (!p) return nullptr;
  try {
    std::lock_guard<std::mutex> lock(handleLock());
    livePlans().insert(p);
  } catch (...) {
    delete p;
    return nullptr;
  }
  return p;
}

bool onGrid(const void* p) { return (reinterpret_cast<uintptr_t>(p) % kBufferAlign) == 0; }

struct WorkAreas {
  double* bins;     // N + 2 doubles (N/2 + 1 complex), 64-byte aligned
  double* staging;  // N doubles, 64-byte aligned
};

WorkAreas carve(void* work, int32_t n) {
  const uintptr_t w = roundUp(reinterpret_cast<uintptr_t>(work), kWorkAlign);
  return {reinterpret_cast<double*>(w), reinterpret_cast<double*>(w + binsBytes(n))};
}

// Forward: bins := FFT(buf); buf := packed bins.
int32_t forward(const FftPlan* p, double* buf, void* work) {
  const int32_t n = p->n;
  if (n == 1) return TVARBR01_OK;
  if (p->gridOnly != 0 && !onGrid(buf)) return TVARBR01_ERR_ALIGN;
  const WorkAreas w = carve(work, n);
  double* in = buf;
  if (!onGrid(buf)) {
    std::memcpy(w.staging, buf, static_cast<size_t>(n) * sizeof(double));
    in = w.staging;
  }
  fftw_execute_dft_r2c(p->forward, in, reinterpret_cast<fftw_complex*>(w.bins));
  // Bins 0 and N/2 are real: their real parts go to cells 0 and 1; bins
  // 1 .. N/2 - 1 already lie as (real, imaginary) pairs from cell 2 on. The
  // copy starts at cell 0 (both arrays on their own alignment, no split
  // loads) and cell 1 is written after it.
  std::memcpy(buf, w.bins, static_cast<size_t>(n) * sizeof(double));
  buf[1] = w.bins[n];
  return TVARBR01_OK;
}

// unpackScaled: bins (64-byte aligned) := the packed spectrum of n doubles
// in FFTW's complex layout, every value times s. The scaled copy runs over
// the whole block from cell 0, so its vector stores stay on the bins'
// alignment (from cell 2 every other one split a cache line, and those
// stores were most of the pass), and cell 1 is moved to the end afterwards.
// Built for the baseline and for AVX2 (the same multiplications, the same
// bits), the build chosen once when the library loads: a function-pointer
// choice rather than an indirect function, whose resolver the loader would
// run before a sanitizer's runtime is ready.
inline __attribute__((always_inline)) void unpackLoop(const double* __restrict buf, double* __restrict bins,
                                                      int32_t n, double s) {
  double* b = static_cast<double*>(__builtin_assume_aligned(bins, kWorkAlign));
  for (int32_t i = 0; i < n; ++i) b[i] = buf[i] * s;
  b[n] = b[1];
  b[1] = 0.0;
  b[n + 1] = 0.0;
}

void unpackBase(const double* __restrict buf, double* __restrict bins, int32_t n, double s) {
  unpackLoop(buf, bins, n, s);
}

__attribute__((target("avx2"))) void unpackAvx2(const double* __restrict buf, double* __restrict bins, int32_t n,
                                                double s) {
  unpackLoop(buf, bins, n, s);
}

using UnpackFn = void (*)(const double*, double*, int32_t, double);

UnpackFn pickUnpack() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &unpackAvx2 : &unpackBase;
}

const UnpackFn unpackScaled = pickUnpack();

// Inverse: bins := unpacked buf x 1/N; buf := inverse FFT(bins).
int32_t inverse(const FftPlan* p, double* buf, void* work) {
  const int32_t n = p->n;
  if (n == 1) return TVARBR01_OK;
  if (p->gridOnly != 0 && !onGrid(buf)) return TVARBR01_ERR_ALIGN;
  const WorkAreas w = carve(work, n);
  double* bins = w.bins;
  unpackScaled(buf, bins, n, p->scale);
  double* out = onGrid(buf) ? buf : w.staging;
  fftw_execute_dft_c2r(p->inverse, reinterpret_cast<fftw_complex*>(bins), out);
  if (out != buf) std::memcpy(buf, out, static_cast<size_t>(n) * sizeof(double));
  return TVARBR01_OK;
}

}  // namespace

extern "C" {

int32_t afir_(int64_t* plan, int32_t order, int32_t /*a*/, int32_t /*b*/) {
  if (!plan) return TVARBR01_ERR_NULL;
  if (order < 0 || order > TVARBR01_MAX_ORDER) return TVARBR01_ERR_ORDER;
  {
    std::lock_guard<std::mutex> lock(handleLock());
    // The handle is looked up in the live set, never dereferenced, so an
    // uninitialised or stale value cannot be mistaken for a plan.
    const FftPlan* held = fromHandle(*plan);
    if (held && livePlans().count(held)) {
      return held->order == order ? TVARBR01_OK : TVARBR01_ERR_SIZE_CHANGE;
    }
  }
  FftPlan* p = create(order);
  if (!p) return TVARBR01_ERR_NOMEM;
  *plan = toHandle(p);
  return TVARBR01_OK;
}

int32_t afplm(int32_t mode) {
  if (mode != TVARBR01_PLAN_ESTIMATED && mode != TVARBR01_PLAN_MEASURED) return TVARBR01_ERR_ARG;
  std::lock_guard<std::mutex> lock(plannerLock());
  planningMode() = mode;
  return TVARBR01_OK;
}

int32_t afgr_(int64_t plan, int32_t* bytes) {
  if (!bytes) return TVARBR01_ERR_NULL;
  const FftPlan* p = usable(plan);
  if (!p) return TVARBR01_ERR_PLAN;
  *bytes = static_cast<int32_t>(workBytes(p->n));
  return TVARBR01_OK;
}

int32_t afgrg(int64_t plan, int32_t* bytes) {
  if (!bytes) return TVARBR01_ERR_NULL;
  std::lock_guard<std::mutex> lock(handleLock());
  FftPlan* p = fromHandle(plan);
  if (!p || !livePlans().count(p)) return TVARBR01_ERR_PLAN;
  p->gridOnly = 1;
  *bytes = static_cast<int32_t>(gridWorkBytes(p->n));
  return TVARBR01_OK;
}

int32_t affr_(int64_t plan) {
  std::lock_guard<std::mutex> lock(handleLock());
  FftPlan* p = fromHandle(plan);
  if (!p || !livePlans().count(p)) return TVARBR01_ERR_PLAN;
  destroyLocked(p);
  return TVARBR01_OK;
}

int32_t affri(double* buf, int64_t plan, void* work) {
  if (!buf || !work) return TVARBR01_ERR_NULL;
  const FftPlan* p = usable(plan);
  if (!p) return TVARBR01_ERR_PLAN;
  return forward(p, buf, work);
}

int32_t afrri(double* buf, int64_t plan, void* work) {
  if (!buf || !work) return TVARBR01_ERR_NULL;
  const FftPlan* p = usable(plan);
  if (!p) return TVARBR01_ERR_PLAN;
  return inverse(p, buf, work);
}

}  // extern "C"
