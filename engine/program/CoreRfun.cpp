/*
 * Turns two modulated inputs and a bound input array into one published value per control tick.
 * setup selects the kind and clears the array bindings, and evalu publishes nothing until args.inc
 * is bound again. Inputs are mapped from -1..+1 to 0..1 for the kind, and its result is mapped
 * back for the slot.
 */
#include "engine/program/CoreRfun.h"

#include <atomic>

#include "engine/dsp/Denormal.h"
#include "engine/runtime/NumUtil.h"

CoreRfun::CoreRfun(const CoreStrg& nm, CoreHndl<CoreEnvk> table, CoreHndl<CoreMsrc> registry,
                   CoreHndl<CoreMslt> slot)
    : outslot(slot), kinds(table) {
  if (nm.tagged()) name = nm;
  aname = name + CoreStrg("_A");
  bname = name + CoreStrg("_B");
  avar = CoreHndl<CoreMvar>(new CoreMvar(aname, aname, CoreStrg("-"), -1.0, 1.0, registry, CoreStrg("VEC")));
  bvar = CoreHndl<CoreMvar>(new CoreMvar(bname, bname, CoreStrg("-"), -1.0, 1.0, registry, CoreStrg("VEC")));
}

void CoreRfun::setup(const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& ctext, const CoreStrg& dtext,
                     const CoreStrg& kindname, int32_t rate, double start, uint8_t unbnd) {
  avar->setsr(atext, -1.0, 1.0);
  bvar->setsr(btext, -1.0, 1.0);
  // An untagged text leaves the earlier one in place.
  if (ctext.tagged()) cd[0] = ctext;
  if (dtext.tagged()) cd[1] = dtext;
  kind = kinds->find_(kindname);
  kindnm = kind->name;
  kcode = static_cast<uint8_t>(kind->code & 0xFF);
  args.srate = static_cast<double>(rate);
  args.value = flushd((start + 1.0) * 0.5);
  // The arrays of the previous program's RAW elements may be gone; the
  // loader binds this program's after the set-up.
  args.inc = nullptr;
  args.ind = nullptr;
  args.lenc = 0;
  args.lend = 0;
  args.unbound = unbnd;
  active = 1;
  // Forgets the last input and rate, so the new kind is evaluated at its first bound tick.
  lastin = kNone;
  lastrt = kNone;
}

void CoreRfun::evalu(double period) noexcept {
  args.a = flushd((avar->value() + 1.0) * 0.5);
  args.b = flushd((bvar->value() + 1.0) * 0.5);
  args.period = period;
  if (args.inc == nullptr || args.lenc < 1) return;
  const double first = args.inc[0];
  // With a nonzero code, a change of A or B alone does not get past this test.
  if (kcode != 0 && lastin == first && lastrt == args.srate) return;
  const double r = flushd(kind->evalu(args));
  args.value = r;
  // A result of 0.75 is published as 0.5.
  outslot->value.store(flushd(uni2bip(r)), std::memory_order_relaxed);
  if (kcode != 0) {
    lastrt = args.srate;
    lastin = first;
  }
}
