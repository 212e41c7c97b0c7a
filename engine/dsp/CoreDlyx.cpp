/*
 * Changes a delay by crossfading between two lines that are both fed the same input, with request
 * polled once per sample.
 */
#include "engine/dsp/CoreDlyx.h"

#include "engine/runtime/NumUtil.h"

CoreDlyx::CoreDlyx(CoreHndl<CorePool> pool, int32_t maxdelay, int32_t swapfade, int32_t linefade,
                   const double* oldw, const double* neww)
    : steps_(swapfade >= 2 ? swapfade - 1 : 0) {
  // A swapfade of 4 gives steps_ 3 and five entries; count_ runs 3, 2, 1, 0, so entry 4 is not
  // read.
  table_.resize(static_cast<uint32_t>(steps_ + 2));
  fadecrv(steps_ + 2, table_.at(0), 1);
  for (auto& l : lines_) l = CoreHndl<CoreDlyl>(new CoreDlyl(pool, maxdelay, linefade, oldw, neww));
}

void CoreDlyx::procs(double& x) noexcept {
  // A request made during a swap waits until count_ reaches 0.
  if (count_ < 1 && request != current_) {
    count_ = steps_;
    const int32_t t = active_;
    active_ = other_;
    other_ = t;
    current_ = request;
    lines_[active_]->setdl(request);
    weight_ = *table_.at(static_cast<uint32_t>(count_));
  } else if (count_ >= 1) {
    --count_;
    weight_ = *table_.at(static_cast<uint32_t>(count_));
  }
  const double y = lines_[active_]->tick_(x);
  const double z = lines_[other_]->tick_(x);
  x = (1.0 - weight_) * z + weight_ * y;
}
