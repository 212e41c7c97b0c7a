#pragma once
// CoreSrng: a named ring of spectral blocks of one partition size (the
// accumulators and link rings of a convolution segment). Entry count n =
// extra + base: an accumulator ring's base is what its segment's products in
// flight need (CoreFrtn::entries), a link ring's the segment's end index with
// extra covering the largest partition of the plan.
#include <cstdint>

#include "engine/dsp/CoreSblk.h"
#include "engine/runtime/CoreStrg.h"

class CoreSrng {
 public:
  // CoreSrng: an unsized ring named `name` of blocks of S on `plan`.
  CoreSrng(CorePool* pool, CoreStrg name, int32_t S, int32_t base, CoreHndl<CoreFftp> plan)
      : name_(name), pool_(pool), S_(S), base_(base), plan_(plan) {}
  CoreSrng(const CoreSrng&) = delete;
  CoreSrng& operator=(const CoreSrng&) = delete;

  // rsize: re-size to extra + base entries of zeroed blocks (nothing when
  // the count stays).
  void rsize(int32_t extra) {
    const int32_t n = extra + base_ < 1 ? 1 : extra + base_;
    if (n == n_) return;
    blocks_.resize(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) *blocks_.at(static_cast<uint32_t>(i)) = CoreHndl<CoreSblk>(new CoreSblk(pool_, S_, plan_));
    n_ = n;
  }
  // clear: zeroes every block and its flags.
  void clear() noexcept {
    for (int32_t i = 0; i < n_; ++i) at(i)->clear();
  }
  CoreSblk* at(int32_t i) const noexcept { return blocks_.at(static_cast<uint32_t>(i))->get(); }
  int32_t count() const noexcept { return n_; }
  const CoreStrg& name() const noexcept { return name_; }

 private:
  CoreStrg name_;
  CorePool* pool_;
  int32_t S_;
  int32_t base_;
  int32_t n_ = 0;
  CoreSbla blocks_;
  CoreHndl<CoreFftp> plan_;
};
