// Stand-ins: least forms of the instance's text switches and command switch,
// so that the engine object can reach an instance through its call
// interface: the text get answers "0", the text set and the command change
// nothing.
#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

CoreStrg CorePrcs::getbs(int32_t code, CoreCidx*) {
  if (code == prcscode::txt::kBootText) return boottext;
  return CoreStrg("0");
}

void CorePrcs::setbs(int32_t, CoreStrg, CoreCidx*) {}

void CorePrcs::setbv(int32_t, CoreCidx*) {}
