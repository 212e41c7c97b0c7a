/*
 * Resets and reads one envelope follower, found by number in bindp; both calls ask live() first,
 * so once a program load has started they do nothing or answer 0.0.
 */
#include "engine/plugin/CoreDirf.h"

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

bool CoreDirf::bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) {
  evf_.reset();
  CorePrcs* p = attach(inst, engine);
  if (p == nullptr || sub < 0 || sub >= CoreProg::kEvfs) return false;
  evf_ = p->program()->getevf(static_cast<int16_t>(sub));
  // A disabled follower does not bind.
  const bool ok = evf_.valid() && evf_->enabled();
  setbound(ok);
  return ok;
}

void CoreDirf::setvl(int32_t code, int32_t) {
  if (code == prcscode::direct::kFollowerReset && live()) evf_->reset();
}

double CoreDirf::getvx(int32_t code) {
  if (code != prcscode::direct::kFollowerOutput || !live()) return 0.0;
  return evf_->reading();
}
