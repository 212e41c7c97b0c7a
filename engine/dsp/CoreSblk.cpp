#include "engine/dsp/CoreSblk.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/CoreAnsx.h"

CoreSblk::CoreSblk(CorePool* pool, int32_t S, CoreHndl<CoreFftp> plan)
    : S_(S), N_(0), pool_(pool), plan_(plan) {
  if (S < 1 || S > INT32_MAX / 2 || !plan_.valid()) throw CoreAnsx(CoreStrg(""));
  N_ = 2 * S;
  plan_->init_(N_);
  values_.resze(pool_, N_);
  clear();
}

void CoreSblk::load_(const double* src, int32_t n) noexcept {
  if (n > 0) {
    n = std::min(n, N_);
    std::memcpy(values_.view(), src, sizeof(double) * static_cast<size_t>(n));
    std::fill(values_.view() + n, values_.view() + N_, 0.0);
  }
  pending_ = 1;
  touched_ = 0;
}

void CoreSblk::xfrm_() noexcept {
  if (pending_ == 0) return;
  std::fill(values_.view() + S_, values_.view() + N_, 0.0);
  // A plan whose transform is longer than the block (a size that is not a
  // power of two) would run past the values: such a block is not transformed.
  if (plan_->ready() && plan_->points() == N_) plan_->fwd(values_.view());
  pending_ = 0;
  touched_ = 1;
}

void CoreSblk::clear() noexcept {
  pending_ = 0;
  touched_ = 0;
  if (values_.view() != nullptr) std::fill(values_.view(), values_.view() + N_, 0.0);
}
