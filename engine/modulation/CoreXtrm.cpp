/*
 * Creates a modulation term's two variables and later rebinds them together with their transform.
 */
#include "engine/modulation/CoreXtrm.h"

CoreXtrm::CoreXtrm(CoreStrg nm, CoreHndl<CoreXfrm> transforms, CoreHndl<CoreMsrc> reg)
    : name(nm),
      aname(nm + CoreStrg("_A")),
      bname(nm + CoreStrg("_B")),
      registry(reg),
      va(new CoreMvar(aname, aname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      vb(new CoreMvar(bname, bname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      xfrm(transforms),
      fn(transforms->find(CoreStrg("0"))) {}

void CoreXtrm::bind(const CoreStrg& a, const CoreStrg& b, const CoreStrg& fun) {
  va->setsr(a, -1.0, 1.0);
  vb->setsr(b, -1.0, 1.0);
  fn = xfrm->find(fun);
  // The cache compares a, b and c only, so without this a new transform would keep returning the
  // old result.
  reset();
}
