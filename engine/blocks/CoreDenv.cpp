/*
 * Turns samples into a smoothed level, one tick per sample. tick_ refreshes the coefficients from
 * the curve trees where these are in use, forms the level of the sample, lets the hold logic
 * freeze or replace it, moves the envelope and reads it back as a magnitude. The envelope and the
 * hold counters carry over between ticks, and setup does not reset them.
 */
#include "engine/blocks/CoreDenv.h"

#include <algorithm>

namespace {
// Soft functions with knee width k (hard ones for k not above 0).
double smag(double a, double k) noexcept { return k > 0.0 ? std::sqrt(a * a + k * k) - k : std::fabs(a); }
// Meets the hard maximum where a equals b and runs up to k/2 below it elsewhere: a = 3, b = 0, k =
// 4 gives (5 - 4 + 3) / 2 = 2, not 3.
double smax(double a, double b, double k) noexcept {
  return k > 0.0 ? (std::sqrt((a - b) * (a - b) + k * k) - k + (a + b)) * 0.5 : std::max(a, b);
}
double smin(double a, double b, double k) noexcept {
  return k > 0.0 ? (a + b - (std::sqrt((b - a) * (b - a) + k * k) - k)) * 0.5 : std::min(a, b);
}
double nonneg(double t) noexcept { return t > 0.0 ? t : 0.0; }  // NaN counts as 0 too
}  // namespace

void CoreDenv::setup(const CoreHndl<CorePool>& pool, const Setup& a) {
  rate = a.rate;
  peak = a.peak ? 1 : 0;
  tscale = a.tscale ? 1 : 0;
  hold = a.hold ? 1 : 0;
  lsflag = a.levelScale ? 1 : 0;
  if (a.exponent) {
    p = a.p;
    pinv = 1.0 / a.p;
    // The exponent overrides the requested peak mode: 1 is plain peak detection, 2 uses the
    // squared level, and other powers go through pow.
    peak = a.p == 1.0 ? 1 : 0;
    expmode = a.p != 1.0 && a.p != 2.0 ? 1 : 0;
  } else {
    expmode = 0;
  }
  lscale = a.levelScale ? a.scale : 1.0;
  const double as = rate * nonneg(a.attack) * 0.001, rs = rate * nonneg(a.release) * 0.001;
  attack = a.percent ? pcoef(as) : tcoef(as);
  release = a.percent ? pcoef(rs) : tcoef(rs);
  dmix = 0;
  if (!a.hold) return;
  hatks = rate * nonneg(a.holdAttack) * 0.001;
  hrels = rate * nonneg(a.holdRelease) * 0.001;
  hatk = static_cast<int32_t>(std::min(hatks, 2147483647.0));
  hrel = static_cast<int32_t>(std::min(hrels, 2147483647.0));
  hlength = a.holdLength;
  hthresh = a.holdThreshold;
  hlpos = a.holdLength > 0 ? 1 : 0;
  if (a.delayMix && a.t != 0.0) {
    dmix = 1;
    dmt = a.t;
    dmt1 = 1.0 - a.t;
    dline = CoreHndl<CoreDlym>(new CoreDlym(pool, 1));
    dline->setdl(hatk);
    hatk = 0;
    hatks = 0.0;
  }
}

void CoreDenv::dstry() {
  dline.reset();
  curves.clear();
  atree = rtree = nullptr;
  table = 0;
}

bool CoreDenv::holdp(double& v, double e) noexcept {
  cooldown = std::max(cooldown - 1, 0);
  const uint8_t rising = v > e ? 1 : 0;
  if (hlpos && holding && rising && !holdrise) {
    holding = 0;  // a falling-edge hold ends as soon as the level rises again
    cooldown = 0;
  }
  if (!holding) {
    bool trigger;
    // With a hold length, a new hold waits for the cool-down and then starts when the envelope has
    // crossed the threshold upwards or the level turns down; without one, each change of direction
    // starts it.
    if (hlpos)
      trigger = cooldown == 0 && ((hthresh >= lastenv && e >= hthresh) || (!rising && lastrise));
    else
      trigger = rising != lastrise;
    if (trigger) {
      holdrise = rising;
      hcount = rising ? hatk : hrel;
      held = v;
      holding = hcount > 0 ? 1 : 0;
    }
  }
  lastrise = rising;
  bool result;
  if (holding) {
    // The last held sample reports no hold: the envelope then takes the
    // held value.
    --hcount;
    // A count of 3 freezes the envelope for two ticks and lets it step towards the held value on
    // the third; a count of 1 freezes nothing.
    holding = hcount > 0 ? 1 : 0;
    v = held;
    cooldown = hlength;
    result = holding != 0;
  } else {
    lastenv = e;
    result = false;
  }
  if (dmix && dline.valid()) {
    const double d = dline->tick_(0, v);
    // The min lets the delayed level pull the current one down but not up.
    v = std::min(dmt1 * v + dmt * d, v);
  }
  return result;
}

double CoreDenv::tick_(double x) noexcept {
  if (!std::isfinite(x)) x = 0.0;
  if (table && atree != nullptr && rtree != nullptr) {
    const double b = lscale * envelope;
    attack = atree->value(b);
    release = rtree->value(b);
  }
  double v;
  const double k = soft ? knee : 0.0;
  if (expmode)
    v = std::pow(smag(x, k), p);
  else if (peak)
    v = smag(x, k);
  else
    v = x * x;
  if (!hold || !holdp(v, envelope)) {
    if (!soft) {
      step(v);
    } else {
      const double m1 = smax(v, envelope, knee);
      const double e1 = (envelope - m1) * attack + m1;
      const double m2 = smin(x, e1, knee);
      envelope = flushd((e1 - m2) * release + m2);
    }
  }
  if (expmode) return std::pow(envelope, pinv);
  return peak ? envelope : std::sqrt(std::fabs(envelope));
}
