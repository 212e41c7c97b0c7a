// Stand-in for instance operations built elsewhere (the meter refresh, the
// sharing plan and the optimisation adjustment): least forms
// that keep the numbered settings working until the real bodies replace them.
#include "engine/core/CorePrcs.h"

bool CorePrcs::metrf() noexcept { return refreshreq.exchange(0) != 0; }

void CorePrcs::plshr() noexcept {}

void CorePrcs::optad(int32_t, int32_t) noexcept {}
