// Stand-in for the text codes of the program library, the memory presets and
// the posted action: knows no code until the real group replaces it.
#include "engine/core/CorePrcs.h"

bool CorePrcs::gettl(int32_t, CoreCidx*, CoreStrg&) { return false; }

bool CorePrcs::settl(int32_t, const CoreStrg&, CoreCidx*) { return false; }
