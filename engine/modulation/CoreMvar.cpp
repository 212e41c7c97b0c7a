#include "engine/modulation/CoreMvar.h"

#include <cstdlib>

#include "engine/vocabulary/Vocabulary.h"

namespace {
double flushz(double v) noexcept {
  return (v > -2.2250738585072014e-308 && v < 2.2250738585072014e-308) ? 0.0 : v;
}
}  // namespace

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
    constant = std::strtod(src.text(), nullptr);
    slot.reset();
    isconst = 1;
  }
  min = mn;
  max = mx;
  range = flushz(mx - mn);
}

double CoreMvar::value() noexcept {
  const double s = isconst ? constant : (slot.valid() ? slot->value.load(std::memory_order_relaxed) : -1.0);
  const double v = flushz(((s + 1.0) * 0.5) * range + min);
  last = v;
  return v;
}
