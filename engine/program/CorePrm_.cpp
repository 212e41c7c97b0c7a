/*
 * Combines two modulation sources through a selectable function into one slot, and turns that
 * slot's value into a display value. setup or rdprm supplies the sources, function, texts and
 * ranges; evalu then writes the slot and barvl reads it back. isset gates both, and barvl also
 * needs labelled. lock_ guards the state shared by these calls, while bind, clear and barupd take
 * no lock and rely on their callers here holding it.
 */
#include "engine/program/CorePrm_.h"

#include <cmath>

#include "engine/documents/CoreXmln.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/CoreFun_.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

CorePrm_::CorePrm_(CoreStrg nm, CoreHndl<CoreShlb> lib, CoreHndl<CoreMsrc> reg, CoreHndl<CoreMslt> out)
    : name(nm),
      aname(nm + CoreStrg("_A")),
      bname(nm + CoreStrg("_B")),
      sources(reg),
      slot(out),
      avar(new CoreMvar(aname, aname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      bvar(new CoreMvar(bname, bname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      shapes(lib) {}

void CorePrm_::barupd() noexcept {
  barlow = barminvalue;
  barreversed = 0;
  if (barminvalue > barmaxvalue) {
    barlow = barmaxvalue;
    barreversed = 1;
  }
  // The span keeps its sign: ends of 10 and 2 give barlow 2, barreversed 1 and barscale -0.125.
  // Equal ends use a scale of 1 to avoid dividing by zero.
  const double span = barmaxvalue - barminvalue;
  barscale = span == 0.0 ? 1.0 : 1.0 / span;
}

void CorePrm_::bind(const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& fun) {
  avar->setsr(atext, -1.0, 1.0);
  bvar->setsr(btext, -1.0, 1.0);
  op = shapes->find_(1, fun);
  // Takes the name of the entry that was found, which need not be the text asked for.
  funname = op->sname;
}

void CorePrm_::setup(bool vis, const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& fun,
                     const CoreStrg& lab, const CoreStrg& prelab, const CoreStrg& un, const CoreStrg& preun,
                     const CoreStrg& postun, double minv, double maxv, double barmin, double barmax, bool ii,
                     const CoreStrg& slopetext, bool swmode) {
  CoreLock guard(lock_);
  visible = vis ? 1 : 0;
  bind(atext, btext, fun);
  label = lab;
  prelabel = prelab;
  labelled = label.size() > 0 ? 1 : 0;
  unit = un;
  preunit = preun;
  postunit = postun;
  minvalue = minv;
  maxvalue = maxv;
  barminvalue = barmin;
  barmaxvalue = barmax;
  coreii = ii ? 1 : 0;
  slope = slopetext;
  // Blank text switches the table off. slopetable then keeps its old numbers, but barvl ignores
  // them while hasslope is 0.
  hasslope = slope.trim().size() > 0 ? 1 : 0;
  switchmode = swmode ? 1 : 0;
  if (hasslope != 0) {
    // "0" stands for no numbers: the table is emptied rather than kept.
    slopetable.clear();
    numlist(slope, slopetable);
  }
  barupd();
  isset = 1;
}

// Resets texts, flags and ranges but leaves the slot's last value in place. With show set, the
// parameter counts as set and labelled although its label is empty and visible stays 0.
void CorePrm_::clear(bool show) {
  const CoreStrg none("");
  bind(none, none, none);
  prelabel = none;
  label = none;
  preunit = none;
  postunit = none;
  unit = none;
  slope = none;
  isset = labelled = visible = barreversed = coreii = switchmode = hasslope = 0;
  minvalue = maxvalue = barminvalue = barmaxvalue = 0.0;
  barupd();
  if (show) {
    isset = 1;
    labelled = 1;
  }
}

void CorePrm_::reset(bool show) {
  CoreLock guard(lock_);
  clear(show);
}

void CorePrm_::evalu() {
  CoreLock guard(lock_);
  if (isset == 0 || !op.valid()) return;
  // applyfn wraps both inputs into -1..+1, limits the result and flushes a
  // zero or denormal one; a NaN passes.
  const double r = applyfn(*op, avar->value(), bvar->value(), nullptr, false);
  slot->value.store(r, std::memory_order_relaxed);
}

double CorePrm_::barvl(bool table) {
  CoreLock guard(lock_);
  if (isset == 0 || labelled == 0) return 0.0;
  // Maps the slot from -1..+1 to 0..1: a value of 0.5 gives p = 0.75, which a range of 20 to 100
  // turns into 80. A slope table replaces that range altogether, and an empty one yields 0 outside
  // switch mode.
  const double p = flushd((slot->value.load(std::memory_order_relaxed) + 1.0) * 0.5);
  if (table && hasslope != 0) {
    if (switchmode != 0) return tabnear(slopetable, p);
    const uint32_t n = slopetable.count();
    return n == 0 ? 0.0 : tablerp(slopetable.at(0), static_cast<int>(n), p);
  }
  return minvalue + (maxvalue - minvalue) * p;
}

CoreStrg CorePrm_::getlb() {
  CoreLock guard(lock_);
  return label;
}

CoreStrg CorePrm_::getun() {
  CoreLock guard(lock_);
  return unit;
}

CoreStrg CorePrm_::getpu() {
  CoreLock guard(lock_);
  return preunit;
}

CoreStrg CorePrm_::getpo() {
  CoreLock guard(lock_);
  return postunit;
}

void CorePrm_::show_(bool on) {
  CoreLock guard(lock_);
  // Showing an unset parameter first gives it neutral settings; hiding one does nothing. For a set
  // parameter, hiding makes barvl return 0 while evalu goes on writing the slot.
  if (on && isset == 0) clear(true);
  if (isset == 0) return;
  if (on && (label.size() <= 0 || label == CoreStrg("0"))) label = CoreStrg("NULL");
  labelled = on ? 1 : 0;
  visible = on ? 1 : 0;
}

void rdprm(const CoreXmln& sec, CoreHndl<CorePrm_> prm, bool coreii) {
  const CoreStrg a = sec.getst("A");
  const CoreStrg b = sec.getst("B");
  const CoreStrg fun = sec.getst("FUN");
  const CoreStrg label = sec.getst("LABEL");
  const CoreStrg prelabel = sec.getst("PRELABEL");
  const CoreStrg unit = sec.getst("UNIT");
  const CoreStrg preunit = sec.getst("PREUNIT");
  const CoreStrg postunit = sec.getst("POSTUNIT");
  const double minv = sec.getdb("MINVALUE");
  const double maxv = sec.getdb("MAXVALUE");
  // Missing bar limits follow the value range, so the bar spans the full range unless the section
  // narrows it.
  const double barmin = sec.getdd("BARMINVALUE", minv);
  const double barmax = sec.getdd("BARMAXVALUE", maxv);
  const bool visible = sec.haskv("VISIBLE") ? sec.getdb("VISIBLE") != 0.0 : true;
  const CoreStrg slope = sec.getst("SLOPE");
  // Without the key, switch mode is on, so a slope table is read through tabnear rather than
  // interpolated.
  const bool switchmode = sec.haskv("SWITCHMODE") ? sec.getdb("SWITCHMODE") != 0.0 : true;
  prm->setup(visible, a, b, fun, label, prelabel, unit, preunit, postunit, minv, maxv, barmin, barmax, coreii, slope,
             switchmode);
}
