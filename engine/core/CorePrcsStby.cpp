// Standby switch of an engine instance and the process entry's side of it.
//
// Least form until the state helpers land: the switch sets the standby cell
// directly, without rings, fades or a request for the process entry.
#include "engine/core/CorePrcs.h"

bool CorePrcs::booting() noexcept { return bootcell->value() != 0; }

void CorePrcs::smpby(bool enter, int32_t, bool) noexcept {
  standbycell->store(enter ? 1 : 0);
}

void CorePrcs::sbtake() noexcept {}

void CorePrcs::flush(bool, bool) noexcept {}

void CorePrcs::bpalg() noexcept {}
