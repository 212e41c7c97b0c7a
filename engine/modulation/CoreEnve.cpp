/*
 * Builds an envelope-kind entry and evaluates it: calls the kind's function, clamps unless
 * unbound, then flushes zeros and denormals.
 */
#include "engine/modulation/CoreEnve.h"

#include "engine/dsp/Denormal.h"

CoreEnve::CoreEnve(const CoreStrg& nm, const CoreStrg& tl, Fn f, int32_t cd) : code(cd), fn(f) {
  if (nm.tagged()) name = nm;
  if (tl.tagged()) title = tl;
}

double CoreEnve::evalu(const CoreEnva& args) const noexcept {
  double r = fn(args);
  if (args.unbound == 0) {
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
  }
  return flushd(r);
}
