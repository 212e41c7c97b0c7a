/*
 * Advances an oscillator phase once per control step and publishes the shape's value and the rate.
 * load stores the settings and calls reset, which binds the variables and finds the shape; until
 * then run returns at once. phase, phaseoffset and the shape state carry over between runs.
 */
#include "engine/modulation/CoreLfo_.h"

#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/modulation/Bipolar.h"

CoreLfo_::CoreLfo_(CoreStrg nm, CoreHndl<CoreShlb> lib, CoreHndl<CoreMsrc> reg, CoreHndl<CoreMslt> out,
                   CoreHndl<CoreMslt> rslot)
    : name(nm),
      shapename(""),
      ratesrc(""),
      phasesrc(""),
      rate(new CoreMvar(nm + CoreStrg(" Rate"), nm + CoreStrg(" Rate"), CoreStrg("Hz"), 0.0, 24.0, reg, nm)),
      phasevar(new CoreMvar(nm + CoreStrg(" Phase"), nm + CoreStrg(" Phase"), CoreStrg(""), -1.0, 1.0, reg, nm)),
      library(lib),
      output(out),
      rateslot(rslot) {}

void CoreLfo_::load(double minr, double maxr, double quant, CoreStrg rsrc, CoreStrg shp, double pfactor,
                    CoreStrg psrc) {
  minrate = minr;
  maxrate = maxr;
  quantize = quant;
  ratesrc = rsrc;
  shapename = shp;
  phasefactor = pfactor;
  phasesrc = psrc;
  reset();
}

void CoreLfo_::reset() {
  rate->setsr(ratesrc, minrate, maxrate);
  quanton = quantize > 0.0 ? 1 : 0;
  const double c = phasefactor / 180.0;
  phase = c;
  phasescale = c;
  phaseoffset = c;
  phasevar->setsr(phasesrc, 0.0, 1.0);
  shape = library->find_(0, shapename);
}

void CoreLfo_::run(double dt, double tempo) noexcept {
  if (!shape.valid()) return;  // not loaded yet
  double r = rate->value();
  if (quanton != 0) {
    // At 120 beats per minute and quantize 1, q is 2, so 2.7 Hz drops to 2.5 Hz.
    const double q = tempo * quantize / 60.0;
    r = std::floor(q * r) / q;
  }
  r = flushd(r);
  double base = phase;
  if (phasevar->modulated != 0) {
    const double m = phasevar->value() * phasescale;
    // Takes out the offset applied last time before adding the new one, so offsets do not pile up
    // in phase.
    base = phase - phaseoffset + m;
    phaseoffset = m;
  }
  const double step = r * dt;
  // The step counts twice because one period spans 2.
  phase = flushd(step + step + base);
  const double x = bipwrap(phase);
  double y = shapefn(*shape)(x, bipwrap(0.0), &state);
  if (y < -1.0) y = -1.0;
  if (y > 1.0) y = 1.0;
  y = flushd(y);
  // A value that is not finite (an infinite or undefined rate) publishes 0
  // and leaves no NaN in the random shapes' state.
  if (!std::isfinite(y)) y = 0.0;
  state.phase = x;
  state.result = y;
  output->value.store(y, std::memory_order_relaxed);
  // Maps 0..24 Hz onto -1..+1: 12 Hz gives about 0.
  double rv = flushd(2.0 * flushd(r * 0.041666666666) - 1.0);
  if (!std::isfinite(rv)) rv = 0.0;
  rateslot->value.store(rv, std::memory_order_relaxed);
}
