#include "engine/plugin/PctxMake.h"

CoreHndl<CoreEngn> pctxeng(const PctxEngine& args) {
  (void)args;
  return CoreHndl<CoreEngn>();
}
