// Stand-in for instance operations built elsewhere (the rate setter and the
// optimisation adjustment): least forms that keep the numbered settings
// working until the real bodies replace them.
#include "engine/core/CorePrcs.h"

void CorePrcs::setrt(int32_t rate) noexcept { prograteval = rate; }

void CorePrcs::optad(int32_t, int32_t) noexcept {}
