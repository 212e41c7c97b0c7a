/*
 * Keeps the blend coefficients in step with the inputs while calling the operation's parameter
 * callback as rarely as it can. setup binds the inputs, reads the operation's two callbacks and
 * primes the op block; evalu then compares each input with its last seen value. The per-sample
 * path reads just the op block and lasts.
 */
#include "engine/modulation/CoreBlnd.h"

#include "engine/modulation/Bipolar.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

CoreHndl<CoreMvar> input(const CoreStrg& name, const CoreStrg& owner, const CoreHndl<CoreMsrc>& registry) {
  return CoreHndl<CoreMvar>(new CoreMvar(name, name, CoreStrg("-"), -1.0, 1.0, registry, owner));
}

// differs: the values are not equal or cannot be compared (a NaN).
bool differs(double x, double last) noexcept { return !(x == last); }

}  // namespace

CoreBlnd::CoreBlnd(CoreStrg nm, CoreHndl<CoreMtxr> o, CoreHndl<CoreMsrc> reg)
    : name(nm), registry(reg), ops(o) {
  aname = name + CoreStrg("_A");
  bname = name + CoreStrg("_B");
  sname = name + CoreStrg("_S");
  avar = input(aname, name, registry);
  bvar = input(bname, name, registry);
  svar = input(sname, name, registry);
}

void CoreBlnd::setup(const CoreStrg& asrc, const CoreStrg& bsrc, const CoreStrg& opnm, const CoreStrg& ssrc) {
  enabled = 1;
  hassel = ssrc != kwNULL ? 1 : 0;
  avar->setsr(asrc, -1.0, 1.0);
  bvar->setsr(bsrc, -1.0, 1.0);
  svar->setsr(ssrc, -1.0, 1.0);
  parm_ = nullptr;
  smpl_ = nullptr;
  op = ops.valid() && ops->count() > 0 ? *ops->entries.at(ops->find_(opnm)) : CoreHndl<CoreNfun>();
  if (op.valid()) {
    opname = op->name;
    parm_ = op->fn1<CoreMtxr::Parm>();
    smpl_ = op->fn2<CoreMtxr::Smpl>();
  }
  // Has to come before evalu: a new operation with unchanged inputs would otherwise keep
  // coefficients it never computed.
  lasta = lastb = lasts = kUnseen;
  evalu(avar->value(), bvar->value());
}

void CoreBlnd::evalu(double a, double b) noexcept {
  bool changed = false;
  if (differs(a, lasta)) {
    lasta = a;
    opblk.a = bip2uni(a);
    changed = true;
  }
  if (differs(b, lastb)) {
    lastb = b;
    opblk.b = bip2uni(b);
    changed = true;
  }
  if (hassel != 0) {
    const double s = svar->value();
    if (differs(s, lasts)) {
      lasts = s;
      // The return keeps parm to one call even when A or B changed too. S itself does not enter
      // the op block here; lasts feeds live().
      parm();
      return;
    }
  }
  if (changed) parm();
}
