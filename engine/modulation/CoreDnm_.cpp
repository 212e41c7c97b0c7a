/*
 * Computes a compressor or expander gain from two levels in decibels and a ratio. setsr stores the
 * law directly, or rebnd feeds it from the pending fields; run then applies it at each control
 * step and publishes the result. load is what makes the module inactive again, since setsr can
 * only switch it on.
 */
#include "engine/modulation/CoreDnm_.h"

#include <cmath>

#include "engine/documents/Levels.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/Bipolar.h"

namespace {

CoreHndl<CoreMvar> control(const char* label, const CoreStrg& owner, const CoreHndl<CoreMsrc>& registry) {
  const CoreStrg nm(label);
  return CoreHndl<CoreMvar>(new CoreMvar(nm, nm, CoreStrg(""), -1.0, 1.0, registry, owner));
}

// level: decibels of a bipolar level source, -192.64 at or below level 0.
double level(CoreMvar& v) noexcept { return lintodb(bip2uni(v.value())); }

}  // namespace

CoreDnm_::CoreDnm_(CoreStrg nm, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> s) : slot(s) {
  // The name has to be set before the variables are made, because it becomes their owner tag.
  if (nm.tagged()) name = nm;
  thresh = control("Threshold Control", name, registry);
  input = control("Input Control", name, registry);
  ratio = control("Ratio Control", name, registry);
}

void CoreDnm_::load() {
  active = 0;
  compress = 1;
  curve = 0;
  exponent = -1;
  gain = 0.0;
  rangelimit = 0.0;
  offset = 0.0;
  const CoreStrg none("");
  thresh->setsr(none, -1.0, 1.0);
  input->setsr(none, -1.0, 1.0);
  ratio->setsr(none, -1.0, 1.0);
}

void CoreDnm_::setsr(CoreStrg t, CoreStrg in, bool comp, CoreStrg r, bool crv, int16_t exp, double rl, double off) {
  input->setsr(in, -1.0, 1.0);
  thresh->setsr(t, -1.0, 1.0);
  ratio->setsr(r, -1.0, 1.0);
  compress = comp ? 1 : 0;
  rangelimit = rl;
  recip = rl > 0.0 ? 1.0 / rl : 0.0;
  offset = off;
  curve = crv ? 1 : 0;
  exponent = exp > kMaxCurve ? kMaxCurve : exp;
  if (input->modulated) active = 1;
  gain = 0.0;
}

void CoreDnm_::run() noexcept {
  if (active != 0) {
    const double t = level(*thresh);
    const double i = level(*input);
    const double d = i - t;
    // Written as a negation so that a NaN difference also takes the unity-gain branch.
    if (!(d > 0.0)) {
      gain = 1.0;  // at or below threshold; no offset
    } else {
      // With an input 24 dB over the threshold and a limit of 12, m is 12. A limit of 0 makes m 0,
      // leaving only the offset.
      const double m = rangelimit < d ? rangelimit : d;
      double r = ratio->value();
      if (curve != 0) {
        // The curve moves r towards 1 near the threshold. For r = 0.25, m = 6, limit 12 and
        // exponent 2, base is 0.5, p is 0.25 and r becomes 0.4375; at m = 12 base is 0 and r stays
        // 0.25. Exponents of 1 or less use base unchanged.
        const double base = flushd(1.0 - m * recip);
        double p = base;
        for (int16_t k = 1; k < exponent; ++k) p *= base;
        p = flushd(p);
        r = flushd(r + (1.0 - r) * p);
      }
      if (compress == 0 && r == 0.0) {
        gain = 1.0;  // an expander of ratio 0 would need an infinite gain: leave the level as it is
      } else {
        if (compress == 0) r = 1.0 / r;
        // For r = 0.25, m = 12 and no offset, g is -9 dB, a gain of about 0.355. An expander with
        // ratio 0.5 uses r = 2, giving +12 dB or about 3.98.
        const double g = flushd((r - 1.0) * m + offset);
        gain = std::pow(10.0, 0.05 * g);
      }
    }
  }
  // An inactive module publishes too: after load its gain of 0 appears as -1, while unity gain
  // appears as 1.
  slot->value.store(flushd(2.0 * flushd(gain) - 1.0), std::memory_order_relaxed);
}

CoreStrg CoreDnm_::text_(int32_t type) const {
  switch (type) {
    case kThresholdText: return thresh->source;
    case kInputText: return input->source;
    case kRatioText: return ratio->source;
    default: return CoreStrg("");
  }
}

void CoreDnm_::settx(int32_t type, const CoreStrg& text) {
  switch (type) {
    case kThresholdText: pthresh = text; break;
    case kInputText: pinput = text; break;
    case kRatioText: pratio = text; break;
    default: break;
  }
}

void CoreDnm_::rebnd() {
  // setsr zeroes the gain, but the slot keeps its earlier value until the next run.
  setsr(pthresh, pinput, pexpand == 0, pratio, pcurve != -1, static_cast<int16_t>(pcurve - 1), prange, poffset);
}
