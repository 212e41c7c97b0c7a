// Stand-in for an instance operation built elsewhere (the optimisation
// adjustment): a least form that keeps the numbered settings working until
// the real body replaces it.
#include "engine/core/CorePrcs.h"

void CorePrcs::optad(int32_t, int32_t) noexcept {}
