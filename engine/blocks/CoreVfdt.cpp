/*
 * Configures an inherited envelope follower with a high-pass filter and a reading period, and
 * converts a level into a position between 0 and 1.
 */
#include "engine/blocks/CoreVfdt.h"

#include <algorithm>
#include <cmath>

CoreVfdt::CoreVfdt(int32_t rate_, int32_t chans, double periodSeconds, int32_t coordinate, double attackMs,
                   double releaseMs, double thresholdDb, int32_t hpOrder, double hpFreq)
    : channels(chans),
      coord(coordinate - 1),
      weight(chans > 0 ? 1.0 / chans : 0.0),
      threshold(thresholdDb),
      scale(1.0 / thresholdDb),
      hpon(hpOrder > 0 ? 1 : 0),
      hp(new CoreIirf(std::max(hpOrder, 0))) {
  Setup a;
  a.rate = rate_;
  a.attack = attackMs;
  a.release = releaseMs;
  a.percent = true;
  a.peak = true;
  setup(CoreHndl<CorePool>(), a);
  const double p = static_cast<double>(rate_) * periodSeconds;
  // The cast is defined only inside the int32_t range, hence the clamp; a non-finite product gives
  // period 0.
  period = std::isfinite(p) ? static_cast<int32_t>(std::clamp(p, 0.0, 2147483647.0)) : 0;
  countdown = period;
  hp->setmd(CoreIirf::kBiquadHighPass);
  hp->setfc(hpFreq, 0.0, static_cast<double>(rate_), std::max(hpOrder, 0));
}

double CoreVfdt::mapdb(double b) const noexcept {
  const double level = b < 1e-50 ? -1000.0 : std::log(std::fabs(b)) * 8.685889638065037;
  // With a threshold of -40 dB the scale is -0.025: -40 dB and below give 0, -20 dB gives 0.5 and
  // 0 dB gives 1.
  const double v = std::min((threshold - level) * scale, 1.0);
  // A threshold of 0 dB at exactly that level gives 0 x inf: no position.
  return v > 0.0 ? v : 0.0;
}
