// Storing the current program as a new version of an engine instance.
#include "engine/core/PrcsFrame.h"

int32_t CorePrcs::slver(const CoreStrg& name) {
  const int32_t c0 = curslot;
  // A negative current slot counts as found: nothing to store.
  if (!plib.valid() || c0 < 0) return curslot;
  PlibFace& lib = *plib;
  const int32_t n = lib.count();
  int32_t c = -1;
  // One pass after the current slot, wrapping to slot 0 after the last.
  for (int32_t k = 1; k <= n && c < 0; ++k) {
    const int32_t s = static_cast<int32_t>((static_cast<int64_t>(c0) + k) % n);
    if (lib.filnm(s, 0) == CoreStrg("0")) c = s;
  }
  if (c <= 0) return curslot;
  lib.copys(c0, c, false);
  lib.reld(c0, true);
  curslot = c;
  reqslot = c;
  // The loaded program is now the new slot's: its file is the one written.
  progslot = c;
  slren(name);
  CoreStrg text("");
  {
    // The program is read while no block runs.
    prcsframe::Both both(*this);
    prgtx(text);
  }
  lib.settx(c, text);
  actfs(c, name);
  return curslot;
}

