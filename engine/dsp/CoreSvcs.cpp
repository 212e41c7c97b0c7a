/*
 * Finds the neighbours by arithmetic instead of a search, then hands them to the inherited blend;
 * setct must run first.
 */
#include "engine/dsp/CoreSvcs.h"

#include <algorithm>
#include <cmath>

void CoreSvcs::setct(int32_t n, int32_t ctl) {
  count = std::max(n, 0);
  last = count - 1;
  lastd = last;
  step = count > 1 ? 1.0 / (count - 1) : 1.0;
  hard = 0;
  control = ctl;
}

void CoreSvcs::procs(const double* values, const uint8_t* hardf, double pass) noexcept {
  const int32_t n = count;
  if (n < 1 || control < 0) return;
  double v = values[control];
  v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  const bool h = hard != 0 || hardf[control] != 0;
  const double g = v * (n - 1);
  // With n = 5 and v = 0.6, g is 2.4, so c is 2 and w is 1 - (0.6 - 0.5) x 4 = 0.6.
  const int32_t c = std::min(static_cast<int32_t>(g), n - 1);
  int32_t upper = c;
  double w = 1.0;
  if (!h) {
    upper = std::min(c + 1, n - 1);
    w = 1.0 - (v - c * step) * (n - 1);
  }
  blend(c, upper, w, values, hardf, pass);
}
