/*
 * Stores a slot's settings; an untagged name keeps the old path while the index still changes.
 */
#include "engine/runtime/CoreSlot.h"

CoreSlot::CoreSlot(CoreHndl<CorePool> pool) : pool(pool) {}

void CoreSlot::setnm(CoreStrg newName, int32_t newIndex) {
  if (newName.tagged()) name = newName;
  index = newIndex;
}

void CoreSlot::setpr(int32_t newFade, int32_t newFadesm) noexcept {
  fade = newFade;
  fadesm = newFadesm;
}
