// Stand-in for an instance operation built with the text settings (the skin
// body lookup through the current program's property document): a least form
// that answers the default skin body, so the skin count reads 1, until the
// real body replaces it.
#include "engine/core/CorePrcs.h"

CoreStrg CorePrcs::skbdy(int32_t) { return cfg.SKINBODYNAME; }
