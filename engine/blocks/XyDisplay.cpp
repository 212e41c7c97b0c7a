/*
 * Shows a magnitude response on a bound scope: setup sizes the buffer and sends the frequencies
 * once, after which publish can measure and send magnitudes repeatedly.
 */
#include "engine/blocks/XyDisplay.h"

#include <algorithm>

void XyDisplay::setup(CoreHndl<CorePool> pool, const XyScope& s, double rate, int32_t dim) {
  scope = s;
  n = 0;
  if (!scope.valid()) return;
  scope.reset(scope.ctx, 2);
  // Doubling in 64 bits cannot overflow; a negative dim gives 0, which leaves on() false.
  n = static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(std::max(dim, 0)), int64_t{1} << 30));
  an = CoreHndl<CoreFmag>(new CoreFmag(pool));
  an->setup(rate, n, 0.0, rate, freqs, mags);
  scope.write(scope.ctx, 0, freqs.count() > 0 ? freqs.at(0) : nullptr, static_cast<int32_t>(freqs.count()));
  buf = CoreHndl<CoreAbuf>(new CoreAbuf(pool, n, 1));
}

void XyDisplay::publish(double x) noexcept {
  if (!on()) return;
  an->measr(x, buf.get(), mags);
  scope.write(scope.ctx, 1, mags.count() > 0 ? mags.at(0) : nullptr, static_cast<int32_t>(mags.count()));
}

void XyDisplay::clear() {
  scope = XyScope();
  n = 0;
  an.reset();
  buf.reset();
  freqs.clear();
  mags.clear();
}
