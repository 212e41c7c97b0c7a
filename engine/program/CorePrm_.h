#pragma once
// Stand-in: the user parameter element with its names only; its set-up,
// evaluation and display belong to the full parameter element.
//
// CorePrm_: one user parameter of a program ("PRM1" .. "PRM16"), publishing
// into its own source slot.
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CorePrm_ {
 public:
  CorePrm_(CoreStrg nm, CoreHndl<CoreShlb> library, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot)
      : name(nm), aname(nm + CoreStrg("_A")), bname(nm + CoreStrg("_B")), shapes(library), sources(registry),
        out(slot) {}
  CorePrm_(const CorePrm_&) = delete;
  CorePrm_& operator=(const CorePrm_&) = delete;

  CoreStrg name;
  CoreStrg aname;
  CoreStrg bname;
  CoreHndl<CoreShlb> shapes;
  CoreHndl<CoreMsrc> sources;
  CoreHndl<CoreMslt> out;
};
