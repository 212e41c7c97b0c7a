/*
 * Runs a span of an instance's program modules in series on a caller's two channels. The span
 * given to setrg takes effect at the next bindp, which looks up each slot and sets the bound flag
 * only when every module is prepared. The run methods ask live() before they use a module and
 * leave a plain copy of the input when it fails.
 */
#include "engine/plugin/CoreDirc.h"

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

bool CoreDirc::bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) {
  (void)sub;
  mods_.clear();
  count_ = 0;
  CorePrcs* p = attach(inst, engine);
  // Both ends count: first 4 and last 6 give n = 3. The initial 0 and -1 give n = 0, which binds
  // and passes the input through.
  const int32_t n = last_ - first_ + 1;
  // A range that runs backwards past empty, or leaves the module slots,
  // does not bind.
  if (p == nullptr || n < 0 || first_ < 0 || (n > 0 && last_ >= CorePrcs::kExternals)) return false;
  bool ok = true;
  mods_.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CoreHndl<CoreMins> m = p->program()->getmins(static_cast<int16_t>(first_ + i));
    const bool ready = m.valid() && m->prepared();
    ok = ok && ready;
    if (ready) direct(*p, *m);
    // A module that is not ready is kept too, so after a failed bind the list can hold null
    // handles.
    mods_.push_back(std::move(m));
  }
  count_ = n;
  setbound(ok);
  return ok;
}

void CoreDirc::prd64(double** in, double** out, int32_t frames) noexcept {
  pass(in, out, frames);
  if (frames <= 0 || out == nullptr || out[0] == nullptr || out[1] == nullptr || !live()) return;
  for (auto& m : mods_) m->prcrt(out[0], out[1], nullptr, nullptr, frames);
}

void CoreDirc::prd32(float** in, float** out, int32_t frames) noexcept {
  if (frames <= 0 || in == nullptr || out == nullptr) return;
  if (in[0] == nullptr || in[1] == nullptr || out[0] == nullptr || out[1] == nullptr || !live()) {
    pass(in, out, frames);
    return;
  }
  if (mods_.empty()) {
    pass(in, out, frames);
    return;
  }
  mods_.front()->prcfl(in[0], in[1], out[0], out[1], frames);
  // The first module took the signal from in to out; the others work on out in place, in slot
  // order.
  for (std::size_t i = 1; i < mods_.size(); ++i) mods_[i]->prcfl(out[0], out[1], out[0], out[1], frames);
}

void CoreDirc::setvl(int32_t code, int32_t value) {
  if (code != prcscode::direct::kControlPeriod || !bound()) return;
  for (auto& m : mods_)
    if (m.valid()) m->setbk(value, 0);
}

int32_t CoreDirc::getvl(int32_t code) {
  if (code != prcscode::direct::kLatency) return -1;
  int32_t sum = 0;
  for (auto& m : mods_)
    if (m.valid()) sum += m->stb().latency;
  return sum;
}

void CoreDirc::setrg(int32_t first, int32_t last) {
  first_ = first;
  last_ = last;
}
