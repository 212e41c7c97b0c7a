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

bool PrcsAudio::sbpoll(const std::atomic<uint8_t>& flag, int32_t ms) noexcept {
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

void PrcsAudio::sbpost(bool enter) noexcept {
  CoreLock hold(p_.entrylock.get());
  sbreq_ = static_cast<int8_t>(enter ? 1 : 0);
  sbfade_ = 0;
}

int8_t PrcsAudio::sbpending() noexcept {
  CoreLock hold(p_.entrylock.get());
  return sbreq_;
}

void PrcsAudio::sbstop() noexcept {
  p_.entrylock->acqre();
  fadeoutctr_ = -1;
  fadeinctr_ = -1;
  p_.entrylock->relse();
}

bool CorePrcs::booting() noexcept { return bootcell->value() != 0; }

bool PrcsAudio::lockpair(CoreSema& a, CoreSema& b, int32_t ms) noexcept {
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

void PrcsAudio::sbapply() noexcept {
  const bool enter = sbreq_ > 0;
  p_.standbycell->store(enter ? 1 : 0);
  if (enter) p_.bpalg();
  // Blocks may have run in standby since the switch flushed: the rings are
  // refilled from where the bypass stands now.
  if (!enter && sbflush_) p_.refill(false);
  sbflush_ = 0;
  fadeoutctr_ = -1;
  fadeinctr_ = -1;
  if (sbfade_) {
    if (!enter && p_.sizes.fadeOut > 0 && p_.fadeout.dbl() != nullptr) fadeoutctr_ = p_.sizes.fadeOut - 1;
    if (enter && p_.sizes.fadeIn > 0 && p_.fadein.dbl() != nullptr) {
      fadeinctr_ = p_.sizes.fadeIn - 1;
      fadedone_.store(0, std::memory_order_relaxed);
    }
  }
  sbreq_ = -1;
  sbtaken_.store(1, std::memory_order_release);
}

void PrcsAudio::sbtake() noexcept {
  if (sbreq_ < 0) return;
  // A busy optimisation lock leaves the request for the next block. The
  // rings are read and refilled with no run of the worker in flight, so the
  // done lock must be free as well; it is only tried: a loader holds it
  // before the optimisation lock, and waiting for it while holding that lock
  // stalled both sides (a busy done lock leaves the request for the next
  // block too).
  if (!p_.optlock->tryac()) return;
  if (!p_.donelock->tryac()) {
    p_.optlock->relse();
    return;
  }
  sbapply();
  p_.donelock->relse();
  p_.optlock->relse();
}

void PrcsAudio::smpby(bool enter, int32_t timeoutms, bool wait) noexcept {
  if (p_.failed()) return;
  const bool selfbypass = p_.prog.valid() && p_.prog->softwarebypass != 0;
  if (!enter && selfbypass) return;
  logmsg(CoreStrg("smpby starts: ") + CoreStrg(enter ? "true" : "false"), 0, 2);
  p_.sbturn.acqre();
  bool armed = false;
  bool go = true;
  if ((p_.standbycell->value() != 0) != enter) {
    if (!enter) {
      // Leaving: the rings are refilled before the processing resumes.
      go = lockpair(*p_.proclock, *p_.donelock, timeoutms);
      if (go) {
        {
          // The standby path's bypass gain returns to the configured one.
          CoreLock g(p_.optlock.get());
          p_.sizes.bypassGain = p_.cfg.GAINBYPASS;
        }
        if (wait) {
          // The standby path moves the ring positions under the optimisation lock.
          CoreLock g(p_.optlock.get());
          p_.flush(false, true);
        }
        p_.ulkpd();
      }
    }
    if (go) {
      p_.entrylock->acqre();
      sbreq_ = static_cast<int8_t>(enter ? 1 : 0);
      sbfade_ = wait ? 1 : 0;
      sbflush_ = !enter && wait ? 1 : 0;
      sbtaken_.store(0, std::memory_order_relaxed);
      p_.entrylock->relse();
      if (closing_ == 0) {
        if (sbhook_ != nullptr) p_.hook(sbhook_);
        sbpoll(sbtaken_, sbwait());
      }
      // No block took the request: the switch applies it itself. The block
      // driver reads the gains and the input ring under the processing lock
      // only, so that lock keeps it out as well.
      const bool proc = timeoutms < 1 ? (p_.proclock->acqre(), true) : p_.proclock->acqwt(timeoutms);
      bool held = proc && lockpair(*p_.entrylock, *p_.optlock, timeoutms);
      if (held && !(timeoutms < 1 ? (p_.donelock->acqre(), true) : p_.donelock->acqwt(timeoutms))) {
        p_.optlock->relse();
        p_.entrylock->relse();
        held = false;
      }
      if (proc && !held) p_.proclock->relse();
      if (held) {
        if (sbreq_ >= 0) sbapply();
        p_.donelock->relse();
        p_.optlock->relse();
        p_.entrylock->relse();
        p_.proclock->relse();
      } else {
        // Withdrawn: a later block must not apply a request the switch gave up.
        go = false;
        p_.entrylock->acqre();
        sbreq_ = -1;
        sbflush_ = 0;
        p_.entrylock->relse();
      }
      armed = enter && wait && p_.sizes.fadeIn > 0 && p_.fadein.dbl() != nullptr;
    }
  }
  if (go) p_.bypasscell->store((enter || selfbypass) ? 1 : 0);
  if (armed) {
    sbpoll(fadedone_, sbwait());
    p_.entrylock->acqre();
    fadeinctr_ = -1;
    p_.entrylock->relse();
  }
  p_.sbturn.relse();
  logmsg(CoreStrg("smpby ends"), 0, 2);
}

int32_t PrcsAudio::sbwait() noexcept {
  // The fade-in table's length is fixed at construction; its time follows
  // the rate the instance runs at now (read under the rate lock: a load on
  // another thread may be swapping it).
  const bool fade = p_.sizes.fadeIn > 0 && p_.fadein.dbl() != nullptr;
  if (!fade) return 1;
  int32_t now = 0;
  try {
    now = p_.rateof();
  } catch (...) {
    now = 0;
  }
  const int64_t rate = now >= 1 ? now : (p_.sizes.rate >= 1 ? p_.sizes.rate : 44100);
  const int64_t ms = (2000 * static_cast<int64_t>(p_.sizes.fadeIn) + rate - 1) / rate;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 1, kStandbyWaitMs));
}

void CorePrcs::bpalg() noexcept {
  gainlt();
  const PrcsAudio::GainLatch& g = audio_.gains();
  bypingain = g.gainin * g.trim;
  bypoutgain = g.gainout * g.outtrim;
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
    const double r = audio_.stagegain(ch) != 0.0 ? bypingain / audio_.stagegain(ch) : 1.0;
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
  double gi[2] = {audio_.gains().inl, audio_.gains().inr};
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
  audio_.dlzero();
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
