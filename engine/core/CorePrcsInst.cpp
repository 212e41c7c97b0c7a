// Stand-in for program installation and the optimisation adjustment's locked
// form and diagnostic: least forms that keep the loader working until the
// real bodies replace them.
#include "engine/core/CorePrcs.h"

bool CorePrcs::instl() { return true; }

bool CorePrcs::optlk(int16_t) { return true; }

void CorePrcs::diagn() {}
