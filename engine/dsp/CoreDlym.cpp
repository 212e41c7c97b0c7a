/*
 * Holds one delay line per channel at a common delay; the constructor makes only empty handles,
 * and setdl creates the lines before passing them the delay.
 */
#include "engine/dsp/CoreDlym.h"

CoreDlym::CoreDlym(CoreHndl<CorePool> pool, int32_t channels) : chans_(channels > 0 ? channels : 0), pool_(pool) {
  lines_.resize(static_cast<uint32_t>(chans_));
}

void CoreDlym::setdl(int32_t d) {
  if (d < 0) d = 0;
  delay_ = d;
  // largest_ starts at -1, so a first call with 0 also builds.
  if (d > largest_) {
    for (uint32_t i = 0; i < lines_.count(); ++i)
      *lines_.at(i) = CoreHndl<CoreDlyl>(new CoreDlyl(pool_, d + 1, 0, nullptr, nullptr));
    largest_ = d;
  }
  for (uint32_t i = 0; i < lines_.count(); ++i) (*lines_.at(i))->setdl(d);
}

void CoreDlym::clear() noexcept {
  for (uint32_t i = 0; i < lines_.count(); ++i)
    if (lines_.at(i)->valid()) (*lines_.at(i))->clear();
}
