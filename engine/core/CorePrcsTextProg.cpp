// Stand-in for the text codes of the program, its modules and its controls:
// knows no code until the real group replaces it.
#include "engine/core/CorePrcs.h"

bool CorePrcs::gettp(int32_t, CoreCidx*, CoreStrg&) { return false; }

bool CorePrcs::settp(int32_t, const CoreStrg&, CoreCidx*) { return false; }
