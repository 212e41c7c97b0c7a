// Least form of the program-rate derivation until the program-rate
// operations land: the requested rate becomes the effective one.
#include "engine/core/CorePrcs.h"

void CorePrcs::setrt(int32_t rate) noexcept { effrate = rate; }
