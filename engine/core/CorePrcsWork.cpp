// Kernel-player operations of an engine instance and the worker hand-over,
// the audio path's (PrcsAudio): each operation runs as a job of the worker
// when the instance is threaded (a synchronous exchange of the done lock)
// and on the calling thread otherwise, in the same order. The instance's
// plset, plcfg, plapl and lckpt call into it; its worker thread's loop takes
// the posted jobs through wtake.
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
KernelPlan planOf(PrcsLink& p, KernelUnit& k) noexcept {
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
  return audio_.plset(unit, slot, size, a1, a2, a3, a4, b1, b2, b3);
}

void* CorePrcs::plcfg(int16_t unit, void* buf, uint16_t len, int32_t mode) noexcept {
  return audio_.plcfg(unit, buf, len, mode);
}

void CorePrcs::plapl() noexcept { audio_.plapl(); }

bool CorePrcs::lckpt(int32_t ms) noexcept { return audio_.lckpt(ms); }

int32_t PrcsAudio::plset(int16_t unit, uint16_t slot, int32_t size, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                         int16_t b1, int16_t b2, int16_t b3) noexcept {
  p_.playerfail = 0;
  if (unit < 0 || static_cast<std::size_t>(unit) >= p_.units.size()) {
    p_.playerfail = 1;
    return 0;
  }
  CorePrcs::KernelUnit& k = p_.units[static_cast<std::size_t>(unit)];
  k.params[0] = b1;
  k.params[1] = b2;
  k.params[2] = b3;
  try {
    if (!k.players[0].valid())
      k.players[0] = CoreHndl<CoreKply>(new CoreKply(p_.pool.get(), k.name, p_.gpu.get(), p_.bus.get(), k.slot.get()));
  } catch (...) {
    p_.playerfail = 1;
    return 0;
  }
  k.plan = planOf(p_, k);
  CoreKply* p = k.player();
  // Tear the previous set-up down.
  if (p_.threaded()) {
    post(CorePrcs::kJobRelSetup, unit);
    post(CorePrcs::kJobFinalise, unit);
    post(CorePrcs::kJobSync, unit);
  } else {
    runjob(CorePrcs::kJobRelSetup, unit);
    runjob(CorePrcs::kJobFinalise, unit);
  }
  int32_t len = 0;
  try {
    const PrcsConfig& c = p_.cfg;
    len = p->setal(slot, size, a1, a2, a3, a4, b1, b2, p_.sizes.host, c.ZEROLATENCY != 0, c.PARTITIONEDLATENCY != 0,
                   c.MAXBUFFER, c.MAXBUFFERHINT, c.BRENQUADFACTOR, b3);
  } catch (...) {
    p_.playerfail = 1;
    return 0;
  }
  // A block the work rings' mirrored tail cannot hold would let a sub-block
  // run past it.
  if (len < 1 || len > p_.sizes.dspbf) {
    p_.playerfail = 1;
    return 0;
  }
  if (p_.threaded()) {
    post(CorePrcs::kJobPrepare, unit);
    post(CorePrcs::kJobSync, unit);
  } else {
    runjob(CorePrcs::kJobPrepare, unit);
  }
  return p_.playerfail ? 0 : len;
}

void* PrcsAudio::plcfg(int16_t unit, void* buf, uint16_t len, int32_t mode) noexcept {
  p_.playerfail = 0;
  CoreKply* p = playerOf(p_.units, unit);
  if (p == nullptr) return buf;
  p->setex(buf, static_cast<uint16_t>(mode), len);
  if (p_.threaded()) {
    post(CorePrcs::kJobStart, unit);
    post(CorePrcs::kJobSync, unit);
  } else {
    runjob(CorePrcs::kJobStart, unit);
  }
  return p_.playerfail ? nullptr : p->kd().exUse;
}

void PrcsAudio::plapl() noexcept {
  if (!p_.prog.valid()) return;
  for (int16_t i = 0; i < p_.prog->elemcount; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const CoreKply* k = u < p_.units.size() ? p_.units[u].player() : nullptr;
    p_.prog->rtsel(i, k != nullptr && k->fastv() ? 1 : 0);
  }
  // A hybrid program's last unit's element runs on its fast-rate values.
  if (p_.prog->forcehybrid && !p_.units.empty()) p_.prog->rtsel(static_cast<int16_t>(p_.units.size() - 1), 1);
}

bool PrcsAudio::lckpt(int32_t ms) noexcept {
  if (!p_.proclock->acqwt(ms)) {
    logmsg(CoreStrg("CorePrcs processing lock wait timed out"), 0, 2);
    return false;
  }
  if (!p_.donelock->acqwt(ms)) {
    p_.proclock->relse();
    logmsg(CoreStrg("CorePrcs done lock wait timed out"), 0, 2);
    return false;
  }
  return true;
}

// ---- Worker hand-over

bool PrcsAudio::wtake() noexcept {
  if (jobposted_.exchange(0) == 0) return false;
  runjob(jobcode_.load(), jobunit_.load());
  p_.donelock->relse();
  return true;
}

void PrcsAudio::runjob(int16_t code, int16_t unit) noexcept {
  // An exception would end the worker (or the host on an inline run): it is
  // counted and reported as a player failure, and the job counts as done.
  try {
    runone(code, unit);
  } catch (...) {
    p_.jobfaults.fetch_add(1);
    p_.playerfail = 1;
  }
}

void PrcsAudio::runone(int16_t code, int16_t unit) {
  CoreKply* p = playerOf(p_.units, unit);
  switch (code) {
    case CorePrcs::kJobBlock: {
      // The block job is audio path: its log lines are queued.
      const bool was = logrt(true);
      prcbk();
      logrt(was);
      break;
    }
    case CorePrcs::kJobPrepare:
      p_.playerfail = (p == nullptr || !p->prepr()) ? 1 : 0;
      break;
    case CorePrcs::kJobStart:
      p_.playerfail = (p == nullptr || !p->start()) ? 1 : 0;
      break;
    case CorePrcs::kJobFinalise:
    case CorePrcs::kJobRelSetup: {
      if (p == nullptr) break;
      if (code == CorePrcs::kJobRelSetup) {
        p->rlset();
      } else {
        p->rlini();
      }
      break;
    }
    case CorePrcs::kJobUnloadGpu:
      p_.gpu->unlod();
      break;
    default:
      break;  // synchronise, and codes without work here
  }
}

void PrcsAudio::post(int16_t code, int16_t unit) noexcept {
  jobunit_.store(unit);
  jobcode_.store(code);
  jobposted_.store(1);
  // The poster's hold of the done lock is the worker's now (it gives the
  // lock back when the job ends): the lock-order check lets it go here.
  if constexpr (lockcheck::kOn) lockcheck::gave(p_.donelock.get());
  evset(*p_.jobevent);
  // The worker hands the done lock back when the job ends. A worker that
  // left its loop (quit) hands back only a job it took before: a job it did
  // not take (the flag is still up) runs here, so every post is done
  // exactly once.
  for (;;) {
    if (p_.workerended.load() && jobposted_.exchange(0) != 0) {
      evreset(*p_.jobevent);
      runjob(code, unit);
      return;
    }
    if (p_.donelock->acqwt(10)) return;
  }
}
