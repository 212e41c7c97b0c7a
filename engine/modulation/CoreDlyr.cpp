/*
 * Builds, binds and resets the delay-time record on which the control update and sample processing
 * run. setup stores the limits and creates the lines, then setsr binds terms one at a time.
 * Because setup forgets which terms are bound, setsr calls must come after it; clear unbinds
 * everything between programs.
 */
#include "engine/modulation/CoreDlyr.h"

#include <algorithm>

#include "engine/runtime/NumUtil.h"

CoreDlyr::CoreDlyr(CoreHndl<CorePool> p, CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot)
    : pool(p) {
  rec.source = CoreHndl<CoreMvar>(new CoreMvar(name, name, CoreStrg(""), 0.0, 1.0, registry, name));
  rec.slot = slot;
  rec.channels = 2;
  for (int32_t i = 0; i < kTerms; ++i)
    rec.terms[i] = CoreHndl<CoreXtrm>(new CoreXtrm(name + CoreStrg(i + 1), CoreHndl<CoreXfrm>(new CoreXfrm), registry));
  rec.lastterm = -1;
}

void CoreDlyr::setup(double maxus, double minus, int32_t maxdelay, const CoreStrg& source, int32_t fade,
                     int32_t mindelay, bool leftundelayed, bool rightundelayed) {
  rec.lasttarget = Record::kNone;
  rec.maxdelay = maxdelay;
  rec.maxd = maxdelay;
  rec.mind = std::min(mindelay, maxdelay);
  rec.minsum = minus;
  rec.maxsum = maxus;
  // A zero limit gives factor 0 instead of a division by zero.
  rec.scale = maxdelay != 0 ? 1.0 / maxdelay : 0.0;
  rec.scalet = maxus != 0.0 ? 1.0 / maxus : 0.0;
  rec.zero0 = leftundelayed ? 1 : 0;
  rec.zero1 = rightundelayed ? 1 : 0;
  // An untagged source keeps the text of the previous set-up, which is then bound again.
  if (source.tagged()) srctext = source;
  rec.source->setsr(srctext, 0.0, 1.0);
  if (maxdelay > 0) {
    // A fade of 64 with a maximum delay of 100 is cut to 50; a negative one becomes 0, and the
    // lines then get null tables.
    const int32_t n = std::max(std::min(fade, maxdelay / 2), 0);
    fadein.clear();
    fadeout.clear();
    if (n > 0) {
      fadeout.resize(static_cast<uint32_t>(n));
      fadein.resize(static_cast<uint32_t>(n));
      fadecrv(n, fadeout.at(0), 1);
      fadecrv(n, fadein.at(0), 1);
      fadeinv(n, fadein.at(0));
    }
    const double* oldw = n > 0 ? fadein.at(0) : nullptr;
    const double* neww = n > 0 ? fadeout.at(0) : nullptr;
    rec.lines.resize(static_cast<uint32_t>(rec.channels));
    for (uint32_t i = 0; i < rec.lines.count(); ++i)
      *rec.lines.at(i) = CoreHndl<CoreDlyl>(new CoreDlyl(pool, maxdelay, n, oldw, neww));
    rec.links();
    rec.enabled = 1;
  }
  rec.lastterm = -1;
  rec.offset = 0;
  rec.active = 0;
}

void CoreDlyr::setsr(int32_t i, const CoreStrg& a, const CoreStrg& b, const CoreStrg& fun) {
  if (fun == CoreStrg("0") || i < 0 || i >= kTerms) return;
  // Holds the highest bound index, not a count: binding terms 0 and 3 gives 3, and the unbound
  // terms between add 0.
  rec.lastterm = std::max(rec.lastterm, i);
  rec.terms[i]->bind(a, b, fun);
}

void CoreDlyr::clear() {
  rec.reset();
  // A term a previous program bound would otherwise still count once a later
  // program binds a higher term; unbound terms contribute 0.
  for (int32_t i = 0; i < kTerms; ++i) rec.terms[i]->bind(CoreStrg(""), CoreStrg(""), CoreStrg("0"));
}
