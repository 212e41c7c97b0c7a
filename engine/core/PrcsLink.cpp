// The audio path's link to its instance: the one place that names the
// instance's members the path reaches (the constructor, the instance's
// friend), and the calls back into the instance.
#include "engine/core/PrcsLink.h"

#include "engine/core/CorePrcs.h"

// Binds each reference to the member of `p` itself, and the array members (levelslots, onlygain,
// delaygain, ktime, workrings, dsprings, fadebufs, xfcur) to their first element. No value is read
// and no method of `p` is called, which is why the instance may build its link before those
// members are constructed. The link owns nothing and a reference can't be bound again, so it must
// not be used after the instance is gone.
PrcsLink::PrcsLink(CorePrcs& p) noexcept
    : prog(p.prog),
      cfg(p.cfg),
      midi(p.midi),
      samplerate(p.samplerate),
      tempo(p.tempo),
      aheadoff(p.aheadoff),
      levelslots(p.levelslots),
      followers(p.followers),
      pendflag(p.pendflag),
      mixsteps(p.mixsteps),
      valueschanged(p.valueschanged),
      gainonly(p.gainonly),
      onlygain(p.onlygain),
      delayonly(p.delayonly),
      delaygain(p.delaygain),
      delaylen(p.delaylen),
      unitsused(p.unitsused),
      units(p.units),
      ktime(p.ktime),
      pool(p.pool),
      gpu(p.gpu),
      bus(p.bus),
      playerfail(p.playerfail),
      sizes(p.sizes),
      workrings(p.workrings),
      dsprings(p.dsprings),
      bypring(p.bypring),
      wholeblock(p.wholeblock),
      alwayspost(p.alwayspost),
      shortblock(p.shortblock),
      fbdelay(p.fbdelay),
      extdelay(p.extdelay),
      proclock(p.proclock),
      optlock(p.optlock),
      donelock(p.donelock),
      dsplock(p.dsplock),
      ringlock(p.ringlock),
      entrylock(p.entrylock),
      jobevent(p.jobevent),
      sbturn(p.sbturn),
      standbycell(p.standbycell),
      bypasscell(p.bypasscell),
      clipcell(p.clipcell),
      fadeout(p.fadeout),
      fadein(p.fadein),
      fadebufs(p.fadebufs),
      bypingain(p.bypingain),
      bypoutgain(p.bypoutgain),
      xfout(p.xfout),
      xfin(p.xfin),
      xfarmed(p.xfarmed),
      xfcur(p.xfcur),
      xfpos(p.xfpos),
      xfctr(p.xfctr),
      ctlctr(p.ctlctr),
      procctr(p.procctr),
      mixctr(p.mixctr),
      perchg(p.perchg),
      silentblocks(p.silentblocks),
      jobfaults(p.jobfaults),
      workerended(p.workerended),
      clock(p.clock),
      watch1(p.watch1),
      watch2(p.watch2),
      failed_(p.failed_),
      threaded_(p.threaded_),
      viewelem_(p.viewelem),
      selelem_(p.selelem),
      elemview_(p.elemview),
      playermode_(p.playermode),
      metershown_(p.metershown),
      outmute_(p.outmute),
      inst_(p) {}

// The calls back are defined here because the header only forward-declares CorePrcs. This one
// expects the processing lock to be held by the caller.
void PrcsLink::guitake() noexcept { inst_.guitake(); }

void PrcsLink::pesw(int32_t period) noexcept { inst_.pesw(period); }

void PrcsLink::pestp(int32_t n) noexcept { inst_.pestp(n); }

// Both arguments are bools passed on in the same order, so a swap at a call site would compile
// unnoticed.
void PrcsLink::flush(bool zero, bool unitflag) noexcept { inst_.flush(zero, unitflag); }

void PrcsLink::refill(bool zero) noexcept { inst_.refill(zero); }

void PrcsLink::bpalg() noexcept { inst_.bpalg(); }

// Takes the locks with no scope guard, so each call needs its own ulkpd on every way out.
void PrcsLink::lckpd() noexcept { inst_.lckpd(); }

void PrcsLink::ulkpd() noexcept { inst_.ulkpd(); }

// Unlike the other calls back, this one isn't noexcept, so an exception can reach the caller. The
// samplerate reference reads the rate without the lock.
int32_t PrcsLink::rateof() { return inst_.rateof(); }
