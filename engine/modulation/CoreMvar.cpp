/*
 * Resolves a source text once, into a slot handle or a constant, so that each later evaluation is
 * only a load and a linear map.
 */
#include "engine/modulation/CoreMvar.h"

#include "engine/dsp/Denormal.h"
#include "engine/vocabulary/Vocabulary.h"

CoreMvar::CoreMvar(CoreStrg nm, CoreStrg lb, CoreStrg un, double l, double h, CoreHndl<CoreMsrc> reg, CoreStrg own)
    : name(nm), label(lb), unit(un), owner(own), lo(l), hi(h), min(l), max(l), range(0.0), registry(reg) {
  slot = registry->find_(kwOFF, CoreStrg(""));
}

void CoreMvar::setsr(const CoreStrg& src, double mn, double mx) {
  source = src;
  const bool known = registry->known(src);
  modulated = 0;
  if (known) {
    slot = registry->find_(src, owner);
    modulated = src.size() > 0 && !(src == kwOFF) ? 1 : 0;
    isconst = 0;
  } else {
    constant = src.todbl();
    slot.reset();
    isconst = 1;
  }
  min = mn;
  max = mx;
  range = flushd(mx - mn);
}

double CoreMvar::peek() const noexcept {
  // An invalid slot reads as -1, the bottom of the bipolar scale, so the value falls to min. A
  // constant 0.5 over the range 0..10 gives 1.5 * 0.5 * 10 + 0 = 7.5.
  const double s = isconst ? constant : (slot.valid() ? slot->value.load(std::memory_order_relaxed) : -1.0);
  return flushd(((s + 1.0) * 0.5) * range + min);
}

double CoreMvar::value() noexcept {
  const double v = peek();
  last = v;
  return v;
}

CoreStrg CoreMvar::text_() const {
  if (isconst == 0) return source;
  CoreStrg t;
  t.format("%10.10f", constant);
  return t;
}
