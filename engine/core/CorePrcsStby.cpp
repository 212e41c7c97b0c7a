// Standby (bypass) switch of an engine instance and the process entry's side
// of it, with the flush of the processing state and the bypass ring
// alignment.
//
// The switch never changes the standby cell under a running block. It
// publishes a request under the process-entry lock and waits; the process
// entry takes it at the start of its next block (`sbtake`) and applies the
// standby cell, the ring alignment and the fade counters in one step, so no
// block switches paths without its crossfade. A request no block took in the
// time a fade would need (no audio running) is applied by the switch itself.
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

// wrap: n modulo size, into 0 .. size - 1.
int32_t wrap(int64_t n, int32_t size) noexcept {
  if (size <= 0) return 0;
  const int64_t m = n % size;
  return static_cast<int32_t>(m < 0 ? m + size : m);
}

}  // namespace

bool CorePrcs::booting() noexcept { return bootcell->value() != 0; }

bool CorePrcs::lockpair(CoreSema& a, CoreSema& b, int32_t ms) noexcept {
  if (ms < 1) {
    a.acqre();
    b.acqre();
    return true;
  }
  const int32_t before = a.timeouts() + b.timeouts();
  a.acqtm(ms);
  b.acqtm(ms);
  if (a.timeouts() + b.timeouts() == before) return true;
  // A lock was taken over from a holder that still runs: two holders. The
  // switch changes nothing and gives the locks back.
  b.relse();
  a.relse();
  logerr(CoreStrg("smpby: lock wait timed out, standby unchanged"), 2);
  return false;
}

void CorePrcs::sbapply() noexcept {
  const bool enter = sbreq > 0;
  standbycell->store(enter ? 1 : 0);
  if (enter) bpalg();
  fadeoutctr = -1;
  fadeinctr = -1;
  if (sbfade) {
    if (!enter && sizes.fadeOut > 0 && fadeout.dbl() != nullptr) fadeoutctr = sizes.fadeOut - 1;
    if (enter && sizes.fadeIn > 0 && fadein.dbl() != nullptr) {
      fadeinctr = sizes.fadeIn - 1;
      evreset(*fadeevent);
    }
  }
  sbreq = -1;
  evset(*sbevent);
}

void CorePrcs::sbtake() noexcept {
  if (sbreq < 0) return;
  // A busy optimisation lock leaves the request for the next block.
  if (!optlock->tryac()) return;
  sbapply();
  optlock->relse();
}

void CorePrcs::smpby(bool enter, int32_t timeoutms, bool wait) noexcept {
  if (failed_) return;
  const bool selfbypass = prog.valid() && prog->softwarebypass != 0;
  if (!enter && selfbypass) return;
  logmsg(CoreStrg("smpby starts: ") + CoreStrg(enter ? "true" : "false"), 0, 2);
  sbturn.acqre();
  bool armed = false;
  bool go = true;
  if ((standbycell->value() != 0) != enter) {
    if (!enter) {
      // Leaving: the rings are refilled before the processing resumes.
      go = lockpair(*proclock, *donelock, timeoutms);
      if (go) {
        {
          // The standby path's bypass gain returns to the configured one.
          CoreLock g(optlock.get());
          sizes.bypassGain = cfg.GAINBYPASS;
        }
        if (wait) {
          // The standby path moves the ring positions under the optimisation lock.
          CoreLock g(optlock.get());
          flush(false, true);
        }
        ulkpd();
      }
    }
    if (go) {
      entrylock->acqre();
      sbreq = static_cast<int8_t>(enter ? 1 : 0);
      sbfade = wait ? 1 : 0;
      evreset(*sbevent);
      entrylock->relse();
      // Bounded as the fade: twice the fade-in time.
      const int32_t bound = std::max<int32_t>(cfg.FADEINBYPASS / 500, 1);
      sbevent->event().wait(bound);
      if (lockpair(*entrylock, *optlock, timeoutms)) {
        if (sbreq >= 0) sbapply();
        optlock->relse();
        entrylock->relse();
      } else {
        // Withdrawn: a later block must not apply a request the switch gave up.
        go = false;
        entrylock->acqre();
        sbreq = -1;
        entrylock->relse();
      }
      armed = enter && wait && sizes.fadeIn > 0 && fadein.dbl() != nullptr;
    }
  }
  if (go) bypasscell->store((enter || selfbypass) ? 1 : 0);
  if (armed) {
    fadeevent->event().wait(std::max<int32_t>(cfg.FADEINBYPASS / 500, 0));
    entrylock->acqre();
    fadeinctr = -1;
    entrylock->relse();
  }
  sbturn.relse();
  logmsg(CoreStrg("smpby ends"), 0, 2);
}

void CorePrcs::bpalg() noexcept {
  const int32_t size = sizes.work;
  readpos[0] = wrap(static_cast<int64_t>(ringpos[0]) + procdelay, size);
  readpos[1] = ringpos[1];
  const double a = bpset[0], b = bpset[1], c = bpset[2], p = bpset[3], q = bpset[4];
  bpin = a * p;
  bpout = b * q;
  const double d = a != 0.0 ? c / a : c;
  const double r = d != 0.0 ? 1.0 / d : 1.0;
  if (size <= 0) return;
  // Kept: the samples strictly after the second ring position up to strictly
  // before the first, going forward round the ring; the interval from the
  // first to the second position (both ends) is zeroed.
  const int32_t first = wrap(ringpos[0], size), second = wrap(ringpos[1], size);
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    double* dst = workrings[2][static_cast<std::size_t>(ch)].dbl();
    const double* src = histring[ch].dbl();
    if (dst == nullptr || src == nullptr) continue;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t fromfirst = wrap(static_cast<int64_t>(i) - first, size);
      const int32_t span = wrap(static_cast<int64_t>(second) - first, size);
      dst[i] = fromfirst <= span ? 0.0 : r * src[i];
    }
  }
}

void CorePrcs::flush(bool zero, bool unitflag) noexcept {
  const int32_t size = sizes.work;
  double g = 1.0;
  if (!zero && bpin != 0.0 && prog.valid()) {
    double n = 0.0;
    if (CoreCntl* c = prog->controls[8].get()) n = c->nrmlz(false);  // under the control's lock
    g = 2.0 * n * prog->gainpadin / bpin;
    if (gaininon) g *= prog->gainin();
  }
  const int32_t shift[2] = {wrap(static_cast<int64_t>(ringpos[0]) - readpos[0], size),
                            wrap(static_cast<int64_t>(ringpos[1]) - readpos[1], size)};
  const double scale[2] = {g, bpout};
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    const double* hist = histring[ch].dbl();
    for (int32_t r = 0; r < 2; ++r) {
      double* ring = workrings[r][static_cast<std::size_t>(ch)].dbl();
      if (ring == nullptr) continue;
      if (zero || hist == nullptr) {
        for (int32_t i = 0; i < size; ++i) ring[i] = 0.0;
        continue;
      }
      // Rotated forward: history sample i lands shift places further on.
      for (int32_t i = 0; i < size; ++i) ring[wrap(static_cast<int64_t>(i) + shift[r], size)] = scale[r] * hist[i];
    }
  }
  if (blockalloc)
    for (auto& b : blockbufs)
      if (double* d = b.dbl())
        for (int32_t i = 0; i < b.count(); ++i) d[i] = 0.0;
  for (auto& u : units)
    if (CoreKply* pl = u.player()) {
      try {
        pl->clear(unitflag);
      } catch (...) {
        logerr(CoreStrg("flush: a kernel player's clear failed"), 2);
      }
    }
}
