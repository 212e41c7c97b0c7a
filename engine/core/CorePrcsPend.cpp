// Stand-ins: least forms of instance operations that the host state actions
// and the program loading build (the state chunk get and set among them):
// they keep the numbered settings and the engine object that call them
// working until then.
#include "engine/core/CorePrcs.h"

void CorePrcs::engrt(int32_t rate, int32_t) noexcept { enginerate = rate; }
