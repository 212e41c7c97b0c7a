// Stand-in: the least form of the engine-rate routine, which records the
// rate the engine reported for the settings that read it back.
#include "engine/core/CorePrcs.h"

void CorePrcs::engrt(int32_t rate, int32_t) noexcept { enginerate = rate; }
