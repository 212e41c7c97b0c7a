// The engine-rate routine: int set 78 reports the engine's sample rate and
// the instance records it; nothing else follows from the report (a rate
// change itself reaches the instance through its own rate setting, int set
// 44, and the rate-conversion request that set 78 raises).
#include "engine/core/CorePrcs.h"

void CorePrcs::engrt(int32_t rate, int32_t) noexcept { enginerate = rate; }
