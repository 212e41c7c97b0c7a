/*
 * Splits a stereo block into a processed and a bypassed part by mid and side gains, then sums them
 * again. setbl picks the gains, and split leaves the processed part in place and fills bypass_.
 * mrgbk must follow with the same count before the next split, which overwrites that buffer.
 */
#include "engine/dsp/CoreMsbl.h"

#include <algorithm>

#include "engine/dsp/Denormal.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"

void CoreMsbl::setup(CoreHndl<CorePool> pool, CoreStrg curve, int32_t latency, int32_t block) {
  pool_ = pool;
  curve_.clear();
  numlistn(curve, curve_, 0.0);
  delay_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
  delay_->setdl(std::max(latency, 0));
  bypass_.resze(pool_, std::max(block, 1), 2);
}

void CoreMsbl::setbl(double x) noexcept {
  const double* t = curve_.count() > 0 ? curve_.at(0) : nullptr;
  // Curve values from -1 to 1 become a from 0 to 1. Each through gain and its bypass gain add up
  // to 1: a = 0.25 gives the side 0.5 and 0.5, the mid 1 and 0.
  const double a = flushd((tablerp(t, static_cast<int>(curve_.count()), x) + 1.0) / 2.0);
  if (a <= 0.5) {
    midthru = 1.0;
    sidethru = 2.0 * a;
    midbyp = 0.0;
    sidebyp = 1.0 - 2.0 * a;
  } else {
    midthru = 2.0 - 2.0 * a;
    sidethru = 1.0;
    midbyp = 2.0 * a - 1.0;
    sidebyp = 0.0;
  }
}

void CoreMsbl::split(double* left, double* right, int32_t count) noexcept {
  const int32_t n = fit(count);
  double* b0 = bypass_.chanl(0);
  double* b1 = bypass_.chanl(1);
  for (int32_t i = 0; i < n; ++i) {
    // M and S are taken before left and right are overwritten; as plain sums they are halved on
    // the way out.
    const double M = left[i] + right[i];
    const double S = left[i] - right[i];
    b0[i] = (midbyp * M + sidebyp * S) / 2.0;
    b1[i] = (midbyp * M - sidebyp * S) / 2.0;
    left[i] = (midthru * M + sidethru * S) / 2.0;
    right[i] = (midthru * M - sidethru * S) / 2.0;
  }
}

void CoreMsbl::mrgbk(double* left, double* right, int32_t count) noexcept {
  const int32_t n = fit(count);
  const double* b0 = bypass_.chanl(0);
  const double* b1 = bypass_.chanl(1);
  CoreDlym& d = *delay_;
  for (int32_t i = 0; i < n; ++i) {
    left[i] += d.tick_(0, b0[i]);
    right[i] += d.tick_(1, b1[i]);
  }
  // Past the split part nothing was bypassed; the delay still advances so
  // the bypass stays aligned with the processor's latency.
  for (int32_t i = n; i < count; ++i) {
    left[i] += d.tick_(0, 0.0);
    right[i] += d.tick_(1, 0.0);
  }
}
