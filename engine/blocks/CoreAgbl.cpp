#include "engine/blocks/CoreAgbl.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"

namespace {

// A zero or subnormal value counts as 0.
double noSubnormal(double v) {
  const int k = std::fpclassify(v);
  return k == FP_ZERO || k == FP_SUBNORMAL ? 0.0 : v;
}

double dbGain(double db) { return std::pow(10.0, 0.05 * noSubnormal(db)); }

// The coefficient that leaves 1 % of a step after `ms` at `rate`. A negative
// or NaN time counts as 0 (the envelope follows at once): a negative time
// would give a coefficient above 1 and an envelope that grows without end.
double coefficient(double rate, double ms) {
  const double t = ms > 0.0 ? ms : 0.0;
  return std::pow(0.01, 1.0 / (rate * t * 0.001));
}

double read(const CoreVect<double>& list, double p) {
  return list.count() > 0 ? tablerp(list.at(0), static_cast<int>(list.count()), p) : 0.0;
}

}  // namespace

void CoreAgbl::init_(double rate, int32_t n, const CoreStrg& attack, const CoreStrg& release, const CoreStrg& smooth,
                     const CoreStrg& gainout, double range, bool peak, int32_t mode) {
  const CoreStrg* texts[4] = {&attack, &release, &smooth, &gainout};
  for (uint32_t i = 0; i < 4; ++i) {
    lists_[i].clear();
    numlistn(*texts[i], lists_[i], 0.0);
  }
  n_ = n;
  rate_ = rate;
  for (CoreDenv& d : det_) {  // plain detectors from silence; updte sets their coefficients
    d.envelope = 0.0;
    d.rate = d.attack = d.release = d.knee = 0.0;
    d.peak = 0;
  }
  const double r = noSubnormal(range);
  upper_ = std::pow(10.0, 0.05 * r);
  lower_ = std::pow(10.0, 0.05 * -r);
  weight_ = n >= 1 ? 1.0 / n : 0.0;
  floor_ = std::pow(10.0, 0.05 * -192.64);
  length_ = 1;
  c_ = 1.0;
  cc_ = 0.0;
  smooth_ = 1.0;
  peak_ = peak ? 1 : 0;
  mode_ = mode;
  gain_ = 1.0;
  outGain_ = 1.0;
  std::fill(std::begin(values_), std::end(values_), 0.0);
}

void CoreAgbl::updte(double p1, double p2, double p3, double p4, double p5) noexcept {
  const double p[4] = {p1, p2, p3, p4};
  for (uint32_t i = 0; i < 4; ++i) values_[i] = read(lists_[i], p[i]);
  const double rate = static_cast<double>(static_cast<int32_t>(std::clamp(rate_, 0.0, 2147483647.0)));
  for (CoreDenv& d : det_) {
    d.rate = rate;
    d.peak = peak_;
    d.knee = 0.0;
    d.attack = coefficient(rate, values_[kAttack]);
    d.release = coefficient(rate, values_[kRelease]);
  }
  // Smoothing length in samples, at least 1 (a NaN length counts as 1).
  const double m = values_[kSmooth] * rate * 0.001;
  length_ = m >= 2.0 ? static_cast<int32_t>(std::min(m, 2147483647.0)) : 1;
  c_ = 1.0 / length_;
  cc_ = 1.0 - c_;
  smooth_ = 1.0;
  outGain_ = dbGain(values_[kGainOut]);
  if (mode_ == 2) gain_ = p5 * kFixedScale;
}

double CoreAgbl::level(CoreDenv& d, double s) noexcept {
  // A non-finite sample would stick in the envelope until the next set-up;
  // the detector takes it as silence (the sample itself still passes).
  if (!std::isfinite(s)) s = 0.0;
  return std::max(d.tick_(s), floor_);
}

double CoreAgbl::smooth(double g) noexcept {
  g = std::min(std::max(g, lower_), upper_);
  smooth_ = g * c_ + smooth_ * cc_;
  return smooth_;
}

void CoreAgbl::procr(double** chans, int32_t frames, int32_t offset) noexcept {
  if (chans == nullptr || n_ < 1 || frames < 1) return;
  if (mode_ == 2) {
    for (int32_t c = 0; c < n_; ++c)
      for (int32_t i = 0; i < frames; ++i) chans[c][i] *= gain_;
    return;
  }
  if (mode_ != 0 && mode_ != 1) return;
  for (int32_t i = 0; i < frames; ++i) {
    double s0 = 0.0, s1 = 0.0;
    for (int32_t c = 0; c < n_; ++c) {
      s0 += weight_ * chans[c][i];
      s1 += weight_ * chans[offset + c][i];
    }
    const double l0 = level(det_[0], s0);
    const double l1 = level(det_[1], s1);
    gain_ = smooth(l1 / l0);
    for (int32_t c = 0; c < n_; ++c) chans[c][i] *= gain_;
  }
}

void CoreAgbl::proct(double** chans, int32_t frames) noexcept {
  if (chans == nullptr || n_ < 1 || frames < 1) return;
  for (int32_t i = 0; i < frames; ++i) {
    double s = 0.0;
    for (int32_t c = 0; c < n_; ++c) s += weight_ * chans[c][i];
    const double g = smooth(outGain_ / level(det_[0], s));
    for (int32_t c = 0; c < n_; ++c) chans[c][i] *= g;
  }
}
