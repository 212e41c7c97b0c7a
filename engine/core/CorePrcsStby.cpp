// Standby (bypass) switch of an engine instance and the process entry's side
// of it, with the flush of the processing state and the bypass ring
// alignment.
//
// The switch never changes the standby cell under a running block. It
// publishes a request under the process-entry lock and waits; the process
// entry takes it at the start of its next block (`sbtake`) and applies the
// standby cell, the ring alignment and the fade counters in one step, so no
// block switches paths without its crossfade. A request no block took in
// twice the time of the fade-in in use (no audio running) is applied by the
// switch itself. The block tells the switch with an atomic flag that the
// switch polls (`sbpoll`): a signal of an event from the audio thread would
// take the event's mutex and make a system call. At shutdown the host has
// stopped processing: the switch applies the request without the wait.
#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/Logger.h"

bool CorePrcs::sbpoll(const std::atomic<uint8_t>& flag, int32_t ms) noexcept {
  // A few yields first: a running block takes a request within one period.
  for (int i = 0; i < 64; ++i) {
    if (flag.load(std::memory_order_acquire) != 0) return true;
    std::this_thread::yield();
  }
  for (int32_t i = 0; i < ms; ++i) {
    if (flag.load(std::memory_order_acquire) != 0) return true;
    plat::sleepMs(1);
  }
  return flag.load(std::memory_order_acquire) != 0;
}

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
  // Blocks may have run in standby since the switch flushed: the rings are
  // refilled from where the bypass stands now.
  if (!enter && sbflush) refill(false);
  sbflush = 0;
  fadeoutctr = -1;
  fadeinctr = -1;
  if (sbfade) {
    if (!enter && sizes.fadeOut > 0 && fadeout.dbl() != nullptr) fadeoutctr = sizes.fadeOut - 1;
    if (enter && sizes.fadeIn > 0 && fadein.dbl() != nullptr) {
      fadeinctr = sizes.fadeIn - 1;
      fadedone.store(0, std::memory_order_relaxed);
    }
  }
  sbreq = -1;
  sbtaken.store(1, std::memory_order_release);
}

void CorePrcs::sbtake() noexcept {
  if (sbreq < 0) return;
  // A busy optimisation lock leaves the request for the next block. The
  // rings are read and refilled with no run of the worker in flight, so the
  // done lock must be free as well; it is only tried: a loader holds it
  // before the optimisation lock, and waiting for it while holding that lock
  // stalled both sides (a busy done lock leaves the request for the next
  // block too).
  if (!optlock->tryac()) return;
  if (!donelock->tryac()) {
    optlock->relse();
    return;
  }
  sbapply();
  donelock->relse();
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
      sbflush = !enter && wait ? 1 : 0;
      sbtaken.store(0, std::memory_order_relaxed);
      entrylock->relse();
      if (closing == 0) {
        if (sbhook != nullptr) sbhook(*this);
        sbpoll(sbtaken, sbwait());
      }
      // No block took the request: the switch applies it itself. The block
      // driver reads the gains and the input ring under the processing lock
      // only, so that lock keeps it out as well.
      const bool proc = timeoutms < 1 ? (proclock->acqre(), true) : proclock->acqwt(timeoutms);
      bool held = proc && lockpair(*entrylock, *optlock, timeoutms);
      if (held && !(timeoutms < 1 ? (donelock->acqre(), true) : donelock->acqwt(timeoutms))) {
        optlock->relse();
        entrylock->relse();
        held = false;
      }
      if (proc && !held) proclock->relse();
      if (held) {
        if (sbreq >= 0) sbapply();
        donelock->relse();
        optlock->relse();
        entrylock->relse();
        proclock->relse();
      } else {
        // Withdrawn: a later block must not apply a request the switch gave up.
        go = false;
        entrylock->acqre();
        sbreq = -1;
        sbflush = 0;
        entrylock->relse();
      }
      armed = enter && wait && sizes.fadeIn > 0 && fadein.dbl() != nullptr;
    }
  }
  if (go) bypasscell->store((enter || selfbypass) ? 1 : 0);
  if (armed) {
    sbpoll(fadedone, sbwait());
    entrylock->acqre();
    fadeinctr = -1;
    entrylock->relse();
  }
  sbturn.relse();
  logmsg(CoreStrg("smpby ends"), 0, 2);
}

int32_t CorePrcs::sbwait() noexcept {
  // The fade-in table's length is fixed at construction; its time follows
  // the rate the instance runs at now (read under the rate lock: a load on
  // another thread may be swapping it).
  const bool fade = sizes.fadeIn > 0 && fadein.dbl() != nullptr;
  if (!fade) return 1;
  int32_t now = 0;
  try {
    now = rateof();
  } catch (...) {
    now = 0;
  }
  const int64_t rate = now >= 1 ? now : (sizes.rate >= 1 ? sizes.rate : 44100);
  const int64_t ms = (2000 * static_cast<int64_t>(sizes.fadeIn) + rate - 1) / rate;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 1, kStandbyWaitMs));
}

void CorePrcs::bpalg() noexcept {
  gainlt();
  bypingain = gains.gainin * gains.trim;
  bypoutgain = gains.gainout * gains.outtrim;
  const int32_t work = sizes.work;
  if (work <= 0 || bypring.size() < kChannels) return;
  const int32_t mask = sizes.mask;
  // The bypass delay equals the processing path's: the frames of the last
  // delay compensation are still to be output.
  const int32_t span = std::clamp(sizes.compensation, 0, work - 1);
  sizes.bypWrite = sizes.inWrite & mask;
  sizes.bypRead = (sizes.inWrite - span) & mask;
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    double* dst = bypring[static_cast<std::size_t>(ch)].dbl();
    const double* src = workrings[0][static_cast<std::size_t>(ch)].dbl();
    if (dst == nullptr || src == nullptr) continue;
    // The input ring holds the input times the staging gain; the bypass
    // ring holds it times the bypass input gain.
    const double r = stagegain[ch] != 0.0 ? bypingain / stagegain[ch] : 1.0;
    std::fill(dst, dst + work, 0.0);
    for (int32_t k = 0, j = sizes.bypRead; k < span; ++k, j = (j + 1) & mask) dst[j] = r * src[j];
  }
}

void CorePrcs::refill(bool zero) noexcept {
  const int32_t work = sizes.work;
  const int32_t mask = sizes.mask;
  gainlt();
  // The input ring takes the staging gain, the output ring the bypass
  // output gain.
  double gi[2] = {gains.inl, gains.inr};
  for (double& g : gi) {
    g = bypingain != 0.0 ? g / bypingain : 1.0;
    if (gaininon && prog.valid()) g *= prog->gainin();
  }
  // Bypass slot bypWrite - k (bypRead + k) lands on input slot inWrite - k
  // (output slot outRead + k).
  const int32_t shift[2] = {(sizes.inWrite - sizes.bypWrite) & mask, (sizes.outRead - sizes.bypRead) & mask};
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    const double* hist = bypring.size() > static_cast<std::size_t>(ch) ? bypring[static_cast<std::size_t>(ch)].dbl() : nullptr;
    for (int32_t r = 0; r < 2; ++r) {
      double* ring = workrings[r][static_cast<std::size_t>(ch)].dbl();
      if (ring == nullptr || work <= 0) continue;
      if (zero || hist == nullptr) {
        std::fill(ring, ring + work, 0.0);
        continue;
      }
      const double scale = r == 0 ? gi[ch] : bypoutgain;
      for (int32_t i = 0; i < work; ++i) ring[(i + shift[r]) & mask] = scale * hist[i];
    }
  }
}

void CorePrcs::flush(bool zero, bool unitflag) noexcept {
  refill(zero);
  auto zeroed = [](CorePbuf& b) {
    if (double* d = b.dbl())
      for (int32_t i = 0; i < b.count(); ++i) d[i] = 0.0;
  };
  if (blockalloc)
    for (auto& b : blockbufs) zeroed(b);
  // The delay lines carry no earlier signal into what follows: the feedback
  // buffer (the last sub-block's output), the feedback, dry and external
  // latency delays, the delay-only line and the module instances' lines.
  if (dsprings[2].size() == kChannels)
    for (auto& b : dsprings[2]) zeroed(b);
  for (CoreDlyb* d : {fbdelay.get(), drydelay.get(), extdelay.get()})
    if (d != nullptr) d->clear();
  for (auto& b : delayline) zeroed(b);
  if (prog.valid())
    for (auto& m : prog->externals)
      if (m.valid()) m->clrdl();
  for (auto& u : units)
    if (CoreKply* pl = u.player()) {
      try {
        pl->clear(unitflag);
      } catch (...) {
        logerr(CoreStrg("flush: a kernel player's clear failed"), 2);
      }
    }
}
