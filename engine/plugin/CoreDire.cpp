/*
 * Runs a single program module on a caller's two channels: bindp looks it up by slot number, and
 * the run methods use it only while live() holds, otherwise they copy input to output.
 */
#include "engine/plugin/CoreDire.h"

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

bool CoreDire::bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) {
  mod_.reset();
  CorePrcs* p = attach(inst, engine);
  // Tested after attach, so a refused slot number still ends the earlier binding.
  if (p == nullptr || sub < 0 || sub >= CorePrcs::kExternals) return false;
  mod_ = p->program()->getmins(static_cast<int16_t>(sub));
  const bool ok = mod_.valid() && mod_->prepared();
  // The block settings reach the module before the bound flag lets a run use it.
  if (ok) direct(*p, *mod_);
  setbound(ok);
  return ok;
}

void CoreDire::prd64(double** in, double** out, int32_t frames) noexcept {
  pass(in, out, frames);
  if (frames <= 0 || out == nullptr || out[0] == nullptr || out[1] == nullptr || !live()) return;
  mod_->prcrt(out[0], out[1], nullptr, nullptr, frames);
}

void CoreDire::prd32(float** in, float** out, int32_t frames) noexcept {
  if (frames <= 0 || in == nullptr || out == nullptr) return;
  if (in[0] == nullptr || in[1] == nullptr || out[0] == nullptr || out[1] == nullptr || !live()) {
    pass(in, out, frames);
    return;
  }
  mod_->prcfl(in[0], in[1], out[0], out[1], frames);
}

void CoreDire::setvl(int32_t code, int32_t value) {
  if (code == prcscode::direct::kControlPeriod && bound() && mod_.valid()) mod_->setbk(value, 0);
}

int32_t CoreDire::getvl(int32_t code) {
  if (code != prcscode::direct::kLatency) return -1;
  return mod_.valid() ? mod_->stb().latency : 0;
}
