#pragma once
// CoreFftp: a real-FFT plan of the arithmetic library together with the work
// area its transforms need. Created empty by the owner of the blocks that
// transform at one size, shared through CoreHndl<CoreFftp>, and made ready by
// the first init_. Used by one transform at a time (the owner's lock).
//
// Transforms use the library's packed real-spectrum layout of 2^order
// doubles; the inverse scales by 1/N, so it undoes the forward transform.
//
// A plan whose owner transforms only buffers of the memory pool (which lie
// on the library's 16-byte grid) is made grid-only: its work area holds the
// bins alone, without the staging copy an off-grid buffer needs (half the
// area); a buffer off the grid is then left untransformed.
#include <cstdint>

#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CorePool.h"

class CoreFftp {
 public:
  // CoreFftp: an empty plan (size 0, not ready) whose work area will come
  // from `pool` (which must outlive the plan).
  explicit CoreFftp(CorePool* pool) noexcept : pool_(pool) {}
  // Buffers: what the owner transforms: any 8-byte aligned buffer, or only
  // the memory pool's (a grid-only plan, see above).
  enum class Buffers : uint8_t { any, pool };
  CoreFftp(CorePool* pool, Buffers buffers) noexcept : pool_(pool), gridOnly_(buffers == Buffers::pool ? 1 : 0) {}
  // ~CoreFftp: frees the library plan (when ready) and the work area.
  ~CoreFftp();
  CoreFftp(const CoreFftp&) = delete;
  CoreFftp& operator=(const CoreFftp&) = delete;

  // init_: makes the plan ready for n points: order = ceil(log2 n) (1 for
  // n = 1, 0 for n <= 0), so 3000 gives a 4096-point plan with size 3000.
  // Again with the same n: nothing. With another n on a ready plan: the line
  // ">>>>>>>>>>>>>>>>>>>>> SEVERE ERROR" goes to standard output and CoreAnsx
  // is thrown with that text; the plan keeps its size, so no block of the
  // wrong size is ever transformed with it. A library refusal (order beyond
  // its largest transform, no memory) also throws CoreAnsx; the plan then
  // stays not ready.
  void init_(int32_t n);

  // order: the transform order for n points (see init_).
  static int32_t order(int64_t n) noexcept;

  // fwd: forward transform of `points()` doubles in place; inv: inverse,
  // scaled by 1/N. Nothing when the plan is not ready.
  void fwd(double* buf) noexcept;
  void inv(double* buf) noexcept;

  uint32_t size() const noexcept { return size_; }
  bool ready() const noexcept { return ready_ != 0; }
  // points: the transform length 2^order (0 when not ready).
  int32_t points() const noexcept { return points_; }
  int64_t plan() const noexcept { return plan_; }
  void* work() const noexcept { return work_.raw(); }

 private:
  uint32_t size_ = 0;
  uint8_t ready_ = 0;
  CorePool* pool_;
  uint8_t gridOnly_ = 0;
  int64_t plan_ = 0;
  CoreSbuf work_;
  int32_t points_ = 0;
};
