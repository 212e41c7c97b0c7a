/*
 * Multiplies the modulated gains of all entries and the two mute gains into a left and a right
 * cell, which hold 1 until the first evalu.
 */
#include "engine/modulation/CoreGpad.h"

#include "engine/dsp/Denormal.h"
#include "engine/vocabulary/Vocabulary.h"

CoreGpad::CoreGpad(CoreHndl<CoreMsrc> reg) : registry(reg), left(1), right(1) {
  *left.at(0) = lgain;
  *right.at(0) = rgain;
}

void CoreGpad::mute_(bool mute, bool l, bool r) noexcept {
  if (mute) lgain = rgain = 0.0;
  if (l) lgain = 0.0;
  if (r) rgain = 0.0;
}

void CoreGpad::addpd(double factor, CoreStrg source) {
  // The entry joins the list before its variable exists, so evalu must not run meanwhile.
  Entry* e = entries.addnw();
  const CoreStrg name("Gainpad Control");
  e->var = CoreHndl<CoreMvar>(new CoreMvar(name, name, CoreStrg(""), -1.0, 1.0, registry, kwVEC));
  e->factor = factor;
  if (source.tagged()) e->source = source;
  e->var->setsr(CoreStrg(e->source), 0.0, 1.0);
}

void CoreGpad::evalu() noexcept {
  // Entries change only while no control step runs, so the list is read
  // without its lock.
  double m = 1.0;
  for (int32_t k = 0; k < entries.array.count(); ++k) {
    Entry* e = entries.array[k];
    if (e == nullptr) continue;
    const double v = e->var->value();
    // Factor 0.25 with a value of 0.5 gives 1 - 0.75 x 0.5 = 0.625.
    const double u = flushd(1.0 - (1.0 - e->factor) * v);
    m = flushd(m * u);
  }
  *left.at(0) = flushd(m * lgain);
  *right.at(0) = flushd(m * rgain);
}
