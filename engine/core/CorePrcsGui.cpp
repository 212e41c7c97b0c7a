// The periodic GUI update of an instance: records the host's rate, adopts a
// changed rate while the instance is idle (the locks are only tried, so the
// controller never waits behind a block), runs one control step (handed to
// the next block while blocks run, so no block meets a lock it holds), and,
// under rate-conversion type 1, reloads the program for a new source rate
// once that rate is in force, keeping the program's state; the host's rate
// moves the instance and reloads its program the same way.
#include <cstdio>

#include "engine/core/CorePrcs.h"
#include "engine/platform/FpuGuard.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

void CorePrcs::updgu(int32_t rate) noexcept {
  // While a host rules the rate (hostrt), its rate reaches the instance only
  // there, with the reload at it: a new rate this update saw first would
  // otherwise be in force already when hostrt comes, which then finds
  // nothing to reload, and the program would keep its load at the old rate.
  const bool ruled = hostrate.load() != 0;
  // The initial rate is recorded on every call the rate lock lets through;
  // a busy lock only means the next call records it.
  if (!ruled && ratelock.tryac()) {
    initrate = rate;
    ratelock.relse();
  }
  if (bootcell->value() != 0 || standbycell->value() != 0) return;
  // A rate to adopt needs all three locks; it is read under the rate lock,
  // and a busy one leaves it to the next call.
  bool due = false;
  if (!ruled && ratelock.tryac()) {
    due = rate != samplerate;
    ratelock.relse();
  }
  // A block began since the last call: blocks run, and the next one makes
  // this call's step. Otherwise the audio is idle and this call makes it.
  const uint32_t seq = audio_.blkseq();
  const bool running = guiseen.exchange(seq) != seq;
  if (running) guistep.store(kGuiAsked);
  // All three locks or none: a busy one skips the rate change and the
  // control step of this call.
  bool held = false, changed = false;
  if ((!running || due) && proclock->tryac()) {
    if (donelock->tryac()) {
      if (ratelock.tryac()) {
        held = true;
      } else {
        donelock->relse();
        proclock->relse();
      }
    } else {
      proclock->relse();
    }
  }
  if (held) {
    if (!ruled && rate != samplerate) {
      samplerate = rate;
      changed = true;
    }
    ratelock.relse();
    if (changed) {
      if (rate > 0 && prog.valid()) prog->srate(rate);
      setrt(audio_.effrate());
      rcreq();
    }
    if (!running) {
      guistep.store(kGuiNone);
      if (prog.valid()) {
        plat::FpuGuard fpu;
        prog->ctlstp(0, 0.0, 0.0, tempo, 0, 0);
      }
      valueschanged = 1;
      // The module texts getck serves, refreshed while the pair is held.
      try {
        ckread();
      } catch (...) {
        ckstale.store(1);  // out of memory: the copy stays as it was
      }
    }
    if (guihook != nullptr) guihook(*this);
    donelock->relse();
    proclock->relse();
  } else if (running && guihook != nullptr) {
    guihook(*this);
  }
  if (changed) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "updgu *rate:%d", static_cast<int>(rate));
    logmsg(CoreStrg(buf), 0, 3);
  }
  // Reload for a new source rate only once that rate is in force here; not
  // for program 0, the rate at load, the program's base rate or a rate no
  // conversion plan starts from.
  if (!changed || cfg.DYNAMICRATECONVERSION == 0 || cfg.DYNAMICRATECONVERSIONTYPE != 1) return;
  if (curslot == 0 || rate == loadrate || rate == prograte || !ratels(rate)) return;
  rtrld();
}

void CorePrcs::guitake() noexcept {
  if (guistep.load(std::memory_order_relaxed) != kGuiAsked || bootcell->value() != 0) return;
  // A worker running a block job makes control steps of its own: the step
  // waits for a block that finds the done lock free (one attempt).
  const bool async = threaded() && audio_.asyncon();
  if (async && !donelock->tryac()) return;
  int8_t asked = kGuiAsked;
  if (guistep.compare_exchange_strong(asked, kGuiNone)) {
    if (prog.valid()) prog->ctlstp(0, 0.0, 0.0, tempo, 0, 0);
    valueschanged = 1;
    ckstale.store(1);
  }
  if (async) donelock->relse();
}

void CorePrcs::rtrld() noexcept {
  try {
    smpby(true, 0, true);
    const CoreStrg state = chunk(true);
    // Only a rate the conversion plan lists has its own copy of the slot.
    if (cfg.DYNAMICRATECONVERSION != 0 && ratels(samplerate)) rcopy();
    selpr(curslot, true, false, false, false, true);
    setck(state, state.size(), 0);
    smpby(false, 0, true);
  } catch (...) {
    logmsg(CoreStrg("rtrld: reload failed"), 0, 3);
    smpby(false, 0, true);
  }
}

void CorePrcs::hostrt(int32_t rate) noexcept {
  if (failed_ || rate <= 0) return;
  hostrate.store(rate);
  const int32_t old = rateof();
  if (rate == old) return;
  logmsg(CoreStrg("beanrate *rate: ") + CoreStrg(static_cast<int>(old)), 0, 3);
  if (booting()) {
    // The boot loads its programs at the initial rate.
    lckpd();
    {
      CoreLock r(ratelock);
      initrate = rate;
      samplerate = rate;
    }
    if (prog.valid()) prog->srate(rate);
    ulkpd();
    rcreq();
    return;
  }
  try {
    setsr(rate, false);
  } catch (...) {
    logerr(CoreStrg("hostrt: rate not set"), 2);
    return;
  }
  rtrld();
}
