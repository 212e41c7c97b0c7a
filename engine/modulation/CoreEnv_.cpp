/*
 * Walks a triggered contour through its stages once per control tick and publishes the result as a
 * bipolar slot value. run() compares the activation and deactivation variables with what it saw on
 * the previous tick, moves the sample clock, lets advance() open the next stage when the current
 * end is passed, and interpolates between from_ and target_. setsr() stores the levels, times and
 * curves and binds the four variables whose values those two methods read, so it has to come
 * before a trigger can do anything.
 */
#include "engine/modulation/CoreEnv_.h"

#include <cmath>

#include "engine/dsp/Denormal.h"

namespace {

// samples: floor(x) as a clock count; NaN gives 0 and values beyond the
// 64-bit range saturate, so no conversion is undefined.
int64_t samples(double x) noexcept {
  const double f = std::floor(x);
  if (!(f == f)) return 0;
  // The limits sit just below 2^63, about 9.223e18, so the cast at the end stays in range.
  if (f >= 9.2e18) return INT64_C(9200000000000000000);
  if (f <= -9.2e18) return -INT64_C(9200000000000000000);
  return static_cast<int64_t>(f);
}

CoreHndl<CoreMvar> variable(const char* label, const CoreHndl<CoreMsrc>& registry, const CoreStrg& owner) {
  const CoreStrg nm(label);
  return CoreHndl<CoreMvar>(new CoreMvar(nm, nm, CoreStrg(""), -1.0, 1.0, registry, owner));
}

}  // namespace

CoreEnv_::CoreEnv_(CoreStrg nm, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot)
    : vactiv_(variable("Activ Control", registry, nm)),
      vdeactiv_(variable("Deactiv Control", registry, nm)),
      vlevel_(variable("Level Control", registry, nm)),
      vtime_(variable("Source Control", registry, nm)),
      slot_(slot) {
  if (nm.tagged()) name = nm;
}

void CoreEnv_::bind(const CoreStrg& activ, const CoreStrg& deactiv, const CoreStrg& lsource,
                    const CoreStrg& tsource) {
  vactiv_->setsr(activ, -1.0, 1.0);
  vdeactiv_->setsr(deactiv, -1.0, 1.0);
  vlevel_->setsr(lsource, 0.0, 1.0);
  vtime_->setsr(tsource, 0.0, 1.0);
}

void CoreEnv_::setsr(CoreStrg activ, CoreStrg deactiv, const double levels[4], const int32_t times[4],
                     const int16_t curves[4], double lfactor, CoreStrg lsource, double tfactor, CoreStrg tsource) {
  for (int i = 0; i < 4; ++i) {
    levels_[i] = levels[i];
    times_[i] = times[i];
    curves_[i] = curves[i];
  }
  lfactor_ = lfactor;
  tfactor_ = tfactor;
  bind(activ, deactiv, lsource, tsource);
  clock_ = 0;
  output_ = 0.0;
  activ_ = deactiv_ = running_ = release_ = 0;
  // Set from every binding, so a reconfiguration to an unknown source or
  // none leaves the generator idle rather than running on a constant.
  hasactiv_ = vactiv_->modulated != 0 ? 1 : 0;
}

void CoreEnv_::setsr(const Setup& s) {
  setsr(s.activ, s.deactiv, s.levels, s.times, s.curves, s.lfactor, s.lsource, s.tfactor, s.tsource);
}

void CoreEnv_::clear() {
  hasactiv_ = 0;
  output_ = lfactor_ = tfactor_ = 0.0;
  for (int i = 0; i < 4; ++i) {
    levels_[i] = 0.0;
    times_[i] = 0;
    curves_[i] = 0;
  }
  const CoreStrg none("");
  bind(none, none, none, none);
}

CoreHndl<CoreMvar> CoreEnv_::getvr(int32_t i) const {
  switch (i) {
    case kActivation: return vactiv_;
    case kDeactivation: return vdeactiv_;
    case kLevel: return vlevel_;
    case kTime: return vtime_;
    default: return CoreHndl<CoreMvar>();
  }
}

void CoreEnv_::advance() noexcept {
  const double level = vlevel_->value() * lfactor_;
  const double t = vtime_->value() * tfactor_;
  ++stage_;
  if (stage_ >= kFinished) {
    stage_ = kFinished;
    output_ = 0.0;
    running_ = 0;
    return;
  }
  from_ = target_;
  // The new stage starts at the old end, not at the clock, so the overshoot of a tick is not lost:
  // with an attack of 100 samples and ticks of 64, the clock reads 128 when decay opens and decay
  // is already 28 samples in.
  start_ = end_;
  switch (stage_) {
    case kDecay:
    case kSlope:
      curve_ = curves_[stage_];
      end_ = start_ + samples(times_[stage_] * t);
      target_ = level * levels_[stage_ + 1];  // break level, then sustain level
      break;
    case kSustain:
      // Target and start level are now equal, so the output holds the sustain level whatever the
      // curve gives.
      end_ = clock_;
      break;
    default:
      curve_ = curves_[3];
      target_ = 0.0;
      end_ = start_ + samples(times_[3] * t);
      break;
  }
}

void CoreEnv_::run(double n) noexcept {
  if (hasactiv_ != 0) {
    const bool activ = vactiv_->value() >= 0.0;
    const bool deactiv = vdeactiv_->value() >= 0.0;
    if (deactiv && deactiv_ == 0) release_ = 1;
    if (running_ != 0) {
      clock_ += samples(n);
      if (stage_ == kSustain && release_ == 0) {
        // Dragging the end along with the clock makes release start from the last held tick once
        // advance() copies end_ into start_.
        end_ = clock_;
      } else if (end_ < clock_ || stage_ == kSustain) {
        advance();
      }
    }
    if (running_ != 0) {
      // A stage of zero or negative length has reached its target.
      const double r = end_ > start_ ? static_cast<double>(end_ - clock_) / static_cast<double>(end_ - start_) : 0.0;
      const double f = curve_ > 1 ? std::pow(r, curve_) : r;
      output_ = target_ - (target_ - from_) * f;
    }
    // Edge test against the last tick: a source held at 0 or more triggers once. setsr() zeroes
    // activ_, so a source already high starts the contour on the next tick.
    if (activ && activ_ == 0) {
      clock_ = 0;
      stage_ = kAttack;
      running_ = 1;
      // A deactivation already held counts as requested, so a trigger while
      // the deactivation source rests at 0 or more (or without one) still
      // releases after the slope.
      release_ = deactiv ? 1 : 0;
      // With a start level of 0 or less the attack climbs from the present output, so a retrigger
      // at 0.4 goes on from 0.4 without a jump.
      if (levels_[0] > 0.0) output_ = levels_[0];
      from_ = output_;
      start_ = 0;
      end_ = samples(times_[0] * vtime_->value() * tfactor_);
      curve_ = curves_[0];
      target_ = vlevel_->value() * lfactor_ * levels_[1];
    }
    activ_ = activ ? 1 : 0;
    deactiv_ = deactiv ? 1 : 0;
  }
  const double mag = flushd(std::fabs(output_));
  slot_->value.store(flushd(2.0 * mag - 1.0), std::memory_order_relaxed);
}

CoreEnv_::Setup CoreEnv_::settings() const {
  Setup s;
  s.activ = vactiv_->source;
  s.deactiv = vdeactiv_->source;
  for (int i = 0; i < 4; ++i) {
    s.levels[i] = levels_[i];
    s.times[i] = times_[i];
    s.curves[i] = curves_[i];
  }
  s.lfactor = lfactor_;
  s.lsource = vlevel_->source;
  s.tfactor = tfactor_;
  s.tsource = vtime_->source;
  return s;
}
