#include "engine/blocks/CoreTplm.h"

#include <algorithm>
#include <cmath>

CoreTplm::~CoreTplm() {
  ramp_.reset();
  delay_.reset();
  for (uint32_t s = 0; s < stage_.count(); ++s) stage_.at(s).dstry();
  stage_.clear();
}

void CoreTplm::setup(int32_t r, const double* weights, double attackMs, double releaseMs, int32_t lookahead) {
  rate = r;
  channels = 2;
  stages = kStages;
  lookahead_ = std::max(lookahead, 0);
  CoreDenv::Setup d;
  d.rate = r;
  d.attack = attackMs;
  d.release = releaseMs;
  d.percent = true;  // coefficients 0.01^(1 / samples)
  d.peak = true;
  for (int32_t s = 0; s < kStages; ++s) {
    CoreDenv& e = stage_.at(static_cast<uint32_t>(s));
    e.setup(pool_, d);
    e.envelope = 0.0;
    det_[s] = &e;
    weight_[s] = weights != nullptr ? weights[s] : 1.0;
  }
  delay_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
  delay_->setdl(lookahead_);
  delay_->clear();
  ramp_ = CoreHndl<CoreLkrp>(new CoreLkrp(pool_));
  ramp_->setup(lookahead_);
  ramp_->clear();
}

void CoreTplm::procs(double** detect, double** audio, int32_t n, int32_t b, int32_t r) noexcept {
  if (!delay_.valid() || detect == nullptr || audio == nullptr) return;
  const double* d0 = detect[b];
  const double* d1 = detect[b + 1];
  const double* a0 = audio[r];
  const double* a1 = audio[r + 1];
  double* o0 = audio[0];
  double* o1 = audio[1];
  CoreDlym& dl = *delay_;
  CoreLkrp& ramp = *ramp_;
  // The three stages share their settings and input, so they share their
  // envelope: one peak step stands for all three, weighted by the largest
  // weight (the envelope is never negative), and the others are brought level
  // at the end.
  CoreDenv& env = *det_[0];
  const double wmost = std::max({0.0, weight_[0], weight_[1], weight_[2]});
  for (int32_t i = 0; i < n; ++i) {
    double x = std::max(0.0, std::max(std::fabs(d0[i]), std::fabs(d1[i])));
    if (!std::isfinite(x)) x = 0.0;
    const double d = env.step(x) * wmost;
    // The gain 1/d in dB (a gain of 1 is 0 dB: no logarithm needed).
    const double e = ramp.tickd(d > 1.0 ? -8.685889638065037 * std::log(d) : 0.0);
    // Read both inputs before writing: the output channels may be the inputs.
    const double l = a0[i], rr = a1[i];
    o0[i] = dl.tick_(0, l) * e;
    o1[i] = dl.tick_(1, rr) * e;
  }
  for (int32_t s = 1; s < kStages; ++s) det_[s]->envelope = env.envelope;
}
