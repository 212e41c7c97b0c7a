/*
 * Crossfades two signals by a weight looked up from the input level. init_ turns the two lists
 * into a uniform grid with weights and slopes, or into one constant weight; procs measures, looks
 * up and smooths at intervals and applies the latest weight to the frames in between.
 */
#include "engine/blocks/CoreDfxf.h"

#include <cmath>

#include "engine/runtime/TableUtil.h"

void CoreDfxf::init_(const CoreVect<double>& levels, const CoreVect<double>& weights, int32_t smoothing,
                     int32_t period) {
  const uint32_t L = levels.count();
  levels_.resize(L);
  for (uint32_t i = 0; i < L; ++i) *levels_.at(i) = *levels.at(i);
  const uint32_t nw = weights.count();
  fixed_ = nw > 0 ? *weights.at(0) : 0.0;
  const double first = L > 0 ? *levels.at(0) : 0.0;
  const double last = L > 0 ? *levels.at(L - 1) : 0.0;
  constant_ = L < 2 || !std::isfinite(first) || !std::isfinite(last) || !(first < last);
  if (constant_) {
    grid_.resize(0);
    weights_.resize(0);
    slopes_.resize(0);
    inv_ = 0.0;
  } else {
    grid_.resize(L);
    weights_.resize(L);
    slopes_.resize(L - 1);
    // Levels of -60, -50 and 0 dB give d = 30 and the grid -60, -30, 0.
    const double d = (last - first) / static_cast<double>(L - 1);
    double x = first;
    for (uint32_t i = 0; i < L; ++i, x += d) {
      *grid_.at(i) = x;
      *weights_.at(i) = nw == 0 ? 0.0 : *weights.at(i < nw ? i : nw - 1);
    }
    inv_ = static_cast<double>(L - 1) / (*grid_.at(L - 1) - *grid_.at(0));
    for (uint32_t i = 0; i + 1 < L; ++i)
      *slopes_.at(i) = (*weights_.at(i + 1) - *weights_.at(i)) / (*grid_.at(i + 1) - *grid_.at(i));
  }
  smoothing_ = smoothing;
  // The filter steps once per measurement, not per frame, so its time in frames also grows with
  // the period.
  c_ = smoothing < 1 ? 1.0 : 1.0 / smoothing;
  c1_ = 1.0 - c_;
  smoothed_ = 0.0;
  w_ = 0.0;
  w0_ = 1.0;
  countdown_ = 0;
  period_ = period;
}

double CoreDfxf::target(double db) const noexcept {
  return constant_ ? fixed_ : tabuni(grid_, inv_, weights_, slopes_, db);
}

void CoreDfxf::procs(double* const* out, double* const* y0, double* const* y1, int32_t frames,
                     int32_t channels) noexcept {
  for (int32_t i = 0; i < frames; ++i) {
    // The countdown starts at 0, so the first frame after init_ is measured; a period of 3 then
    // measures at frames 0, 4 and 8.
    if (--countdown_ < 0) {
      countdown_ = period_;
      const double x = std::fabs(out[0][i]);
      const double db = x < 1e-50 ? -1000.0 : std::log(x) * 8.685889638065037;
      smoothed_ = c1_ * smoothed_ + c_ * target(db);
      w_ = smoothed_;
      w0_ = 1.0 - w_;
    }
    for (int32_t k = 0; k < channels; ++k) out[k][i] = y0[k][i] * w0_ + y1[k][i] * w_;
  }
}
