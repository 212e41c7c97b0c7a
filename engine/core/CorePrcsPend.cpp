// Least forms of instance operations that the host state actions build: they
// keep the numbered settings that call them working until then.
#include "engine/core/CorePrcs.h"

int32_t CorePrcs::getck(CoreStrg& out, int32_t) {
  out = CoreStrg("");
  return 0;
}
