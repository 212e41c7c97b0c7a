#pragma once
// prmmark: PRM i of the instance's program set up on constants, with its
// slot holding a value outside -1..+1, which an evaluation replaces.
#include "engine/core/CorePrcs.h"
#include "engine/program/CorePrm_.h"

inline void prmmark(CorePrcs& p, int32_t i) {
  CorePrm_& m = *p.program()->prms[i];
  m.setup(true, CoreStrg("0.5"), CoreStrg("0.5"), CoreStrg("0"), CoreStrg("L"), CoreStrg("P"), CoreStrg("U"),
          CoreStrg(""), CoreStrg(""), 0.0, 1.0, 0.0, 1.0, false, CoreStrg(""), false);
  m.slot->value.store(42.0);
}

