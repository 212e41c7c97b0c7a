// Kernel-player operations of an engine instance: each runs as a job of the
// worker when the instance is threaded (a synchronous exchange of the done
// lock) and on the calling thread otherwise, in the same order.
#include "engine/core/CorePrcs.h"

#include "engine/runtime/Logger.h"

namespace {

CoreKply* playerOf(std::vector<CorePrcs::KernelUnit>& units, int16_t unit) {
  if (unit < 0 || static_cast<std::size_t>(unit) >= units.size()) return nullptr;
  return units[static_cast<std::size_t>(unit)].player();
}

// planOf: unit k's plan: its player, the instance's DSP rings 0 (power
// input) and 1 (unit output), the current fade tables and their shared
// countdown, the unit's kernel parameters and the largest unit block as
// cells, the two timing records.
KernelPlan planOf(CorePrcs& p, CorePrcs::KernelUnit& k) noexcept {
  KernelPlan q;
  q.player = k.player();
  for (int c = 0; c < 2; ++c) {
    const auto ch = static_cast<std::size_t>(c);
    q.power[c] = p.dsprings[0].size() > ch ? p.dsprings[0][ch].dbl() : nullptr;
    q.result[c] = p.dsprings[1].size() > ch ? p.dsprings[1][ch].dbl() : nullptr;
  }
  q.fades = p.xfcur;
  q.fadeIndex = &p.xfctr;
  q.bus = k.params;
  q.cap = &p.sizes.largest;
  q.timing = p.ktime;
  return q;
}

}  // namespace

int32_t CorePrcs::plset(int16_t unit, uint16_t slot, int32_t size, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                        int16_t b1, int16_t b2, int16_t b3) noexcept {
  playerfail = 0;
  if (unit < 0 || static_cast<std::size_t>(unit) >= units.size()) {
    playerfail = 1;
    return 0;
  }
  KernelUnit& k = units[static_cast<std::size_t>(unit)];
  k.params[0] = b1;
  k.params[1] = b2;
  k.params[2] = b3;
  try {
    if (!k.players[0].valid())
      k.players[0] = CoreHndl<CoreKply>(new CoreKply(pool.get(), k.name, gpu.get(), bus.get(), k.slot.get()));
  } catch (...) {
    playerfail = 1;
    return 0;
  }
  k.plan = planOf(*this, k);
  CoreKply* p = k.player();
  // Tear the previous set-up down.
  if (threaded()) {
    post(kJobRelSetup, unit);
    post(kJobFinalise, unit);
    post(kJobSync, unit);
  } else {
    runjob(kJobRelSetup, unit);
    runjob(kJobFinalise, unit);
  }
  int32_t len = 0;
  try {
    len = p->setal(slot, size, a1, a2, a3, a4, b1, b2, sizes.host, cfg.ZEROLATENCY != 0, cfg.PARTITIONEDLATENCY != 0,
                   cfg.MAXBUFFER, cfg.MAXBUFFERHINT, cfg.BRENQUADFACTOR, b3);
  } catch (...) {
    playerfail = 1;
    return 0;
  }
  // A block the work rings' mirrored tail cannot hold would let a sub-block
  // run past it.
  if (len < 1 || len > sizes.dspbf) {
    playerfail = 1;
    return 0;
  }
  if (threaded()) {
    post(kJobPrepare, unit);
    post(kJobSync, unit);
  } else {
    runjob(kJobPrepare, unit);
  }
  return playerfail ? 0 : len;
}

void* CorePrcs::plcfg(int16_t unit, void* buf, uint16_t len, int32_t mode) noexcept {
  playerfail = 0;
  CoreKply* p = playerOf(units, unit);
  if (p == nullptr) return buf;
  p->setex(buf, static_cast<uint16_t>(mode), len);
  if (threaded()) {
    post(kJobStart, unit);
    post(kJobSync, unit);
  } else {
    runjob(kJobStart, unit);
  }
  return playerfail ? nullptr : p->kd().exUse;
}

void CorePrcs::plapl() noexcept {
  if (!prog.valid()) return;
  for (int16_t i = 0; i < prog->elemcount; ++i) {
    const CoreKply* k = static_cast<std::size_t>(i) < units.size() ? units[static_cast<std::size_t>(i)].player() : nullptr;
    prog->rtsel(i, k != nullptr && k->fastv() ? 1 : 0);
  }
  // A hybrid program's last unit's element runs on its fast-rate values.
  if (prog->forcehybrid && !units.empty()) prog->rtsel(static_cast<int16_t>(units.size() - 1), 1);
}

bool CorePrcs::lckpt(int32_t ms) noexcept {
  if (!proclock->acqwt(ms)) {
    logmsg(CoreStrg("CorePrcs processing lock wait timed out"), 0, 2);
    return false;
  }
  if (!donelock->acqwt(ms)) {
    proclock->relse();
    logmsg(CoreStrg("CorePrcs done lock wait timed out"), 0, 2);
    return false;
  }
  return true;
}
