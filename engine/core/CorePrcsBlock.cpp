// Input staging and block driver of an engine instance, the standby ring
// path, and the kernel-unit settings that shape the internal block.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/core/HostSample.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;
constexpr int kSide = 2;

// inval: input sample c at frame i (a double magnitude not above 1e-300
// counts as 0).
double inval(void* const* in, int c, int32_t i, uint8_t dbl) {
  if (dbl) {
    const double v = static_cast<const double*>(in[c])[i];
    return std::fabs(v) > 1e-300 ? v : 0.0;
  }
  return static_cast<double>(static_cast<const float*>(in[c])[i]);
}


// quiet: silence on frames [off, off + n) (nothing when accumulating).
void quiet(void* const* out, int32_t off, int32_t n, uint8_t dbl, uint8_t replacing) {
  if (!replacing) return;
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < n; ++i) hostput(out, c, off + i, 0.0, dbl, 1);
}

// dist: frames from a to b on a ring of `work` slots; with `strict` one slot
// stays free (zero latency).
int32_t dist(int32_t a, int32_t b, int32_t work, bool strict) {
  if (strict) return a < b ? b - a - 1 : b - 1 + work - a;
  return a <= b ? b - a : work - a + b;
}

}  // namespace

void PrcsAudio::stage(void* const* in, int32_t off, int32_t n, uint8_t dbl, int16_t channels, double gl,
                      double gr) noexcept {
  const int32_t mask = p_.sizes.mask;
  double* l = p_.workrings[kIn][0].dbl();
  double* r = p_.workrings[kIn][1].dbl();
  const bool side = channels >= 4;
  double* sl = p_.workrings[kSide][0].dbl();
  double* sr = p_.workrings[kSide][1].dbl();
  int32_t w = p_.sizes.inWrite & mask;  // masked before its first use
  stagegain_[0] = gl;
  stagegain_[1] = gr;
  for (int32_t i = 0; i < n; ++i) {
    l[w] = inval(in, 0, off + i, dbl) * gl;
    r[w] = inval(in, 1, off + i, dbl) * gr;
    if (side) {
      sl[w] = inval(in, 2, off + i, dbl) * gl;
      sr[w] = inval(in, 3, off + i, dbl) * gr;
    }
    w = (w + 1) & mask;
  }
  p_.sizes.inWrite = w;
  p_.sizes.fill = (p_.sizes.fill + n) & mask;
  scactive_ = side ? 1 : 0;
}

int32_t PrcsAudio::runs(int32_t avail) noexcept {
  const int32_t q = std::max(p_.sizes.internal, 1);
  int32_t y = (p_.sizes.fill - p_.sizes.scheduled) & p_.sizes.mask;
  y = std::min(y, avail);
  const int32_t count = y - y % q;
  p_.sizes.carry = y - count;
  return count;
}

void PrcsAudio::schedule(int32_t count, uint8_t xpart, double gout, bool offline) noexcept {
  snap_.perchg = p_.perchg.load();
  snap_.start = p_.sizes.processed;
  snap_.count = count;
  p_.sizes.scheduled = (p_.sizes.scheduled + count) & p_.sizes.mask;
  snap_.active = actper_;
  snap_.process = procper_;
  snap_.mix = mixper_;
  snap_.gainl = gains_.outl;
  snap_.gainr = gains_.outr;
  snap_.gainout = gout;
  snap_.drypath = gains_.drypath;
  snaprose_ = gains_.synctrim > snapsync_ ? 1 : 0;
  snapsync_ = gains_.synctrim;
  snapdrytrim_ = gains_.drytrim;
  snap_.drydelay = p_.sizes.dryDelay;
  snap_.xpart = xpart;
  snap_.sidechain = scactive_;
  snap_.tempo = p_.tempo;
  snap_.offline = offline ? 1 : 0;
  snap_.muted = p_.outputmuted();
}

bool PrcsAudio::inline_() noexcept {
  try {
    prcbk();
    return true;
  } catch (...) {
    p_.jobfaults.fetch_add(1);
    p_.playerfail = 1;
    return false;
  }
}

void PrcsAudio::blkdr(const BlockCtx& block, uint8_t xpart) noexcept {
  void* const* in = block.in;
  void* const* out = block.out;
  const int32_t frames = block.frames;
  const uint8_t replacing = block.replacing ? 1 : 0;
  const int16_t mode = block.level;
  const uint8_t dbl = block.dbl() ? 1 : 0;
  const int16_t channels = block.channels;
  if (p_.failed() || frames <= 0) return;
  if (mute_) {
    quiet(out, 0, frames, dbl, replacing);
    return;
  }
  ProcFpu fpu;
  const int32_t wait = mode == CorePrcs::kLevelOffline ? CorePrcs::kOfflineWaitMs : audiowait_;
  // One attempt; a full state chunk's shared hold lets the block in beside it.
  const CoreSema::Entry entry = p_.proclock->tryjn();
  bool own = entry == CoreSema::Entry::own;
  const bool shared = entry == CoreSema::Entry::joined;
  if (!own && !shared && wait > 0) own = p_.proclock->acqwt(wait);
  if (!own && !shared) {
    // A reconfiguration held the instance past the bound: this block is
    // silent, the rings keep their positions.
    quiet(out, 0, frames, dbl, replacing);
    p_.silentblocks.fetch_add(1);
    return;
  }
  loadm();
  blockseq_.fetch_add(1, std::memory_order_relaxed);
  p_.guitake();
  // Program rate for the host's mode (the configuration's fixed quality
  // forces the offline level's).
  const int16_t m = static_cast<int16_t>(mode | p_.cfg.fixedQuality);
  if (!p_.perchg.load() && m != ratemode_) {
    ratemode_ = m;
    const int32_t a = m == CorePrcs::kLevelOffline ? fastper_ : slowper_;
    procper_ = std::max(a, p_.cfg.PROCESSRATE > 0 ? ppmscale(p_.samplerate, p_.cfg.PROCESSRATE) : p_.cfg.PROCESSRATE);
    mixper_ = p_.cfg.MIXRATE > 0 ? ppmscale(p_.samplerate, p_.cfg.MIXRATE) : p_.cfg.MIXRATE;
    if (a != actper_) p_.perchg.store(1);
    actper_ = a;
    ratenote_.store(a);
  }
  const bool zl = p_.cfg.ZEROLATENCY != 0;
  const bool async = p_.threaded() && asyncon_;
  const int32_t work = p_.sizes.work;
  const int32_t mask = p_.sizes.mask;
  double* ol = p_.workrings[kOut][0].dbl();
  double* orr = p_.workrings[kOut][1].dbl();
  bool stalled = false;
  int32_t remaining = frames;
  int32_t off = 0;
  while (remaining > 0) {
    gainlt();
    const double gout = gains_.gainout;
    const int32_t limit = zl ? work : (p_.sizes.carry < p_.sizes.delay ? p_.sizes.delay - p_.sizes.carry : p_.sizes.delay);
    const int32_t f = std::min(remaining, limit);
    const bool shortchunk = limit < remaining;
    int32_t o = std::min(f, dist(p_.sizes.inWrite, p_.sizes.outRead, work, zl));
    if (zl && work - p_.sizes.inWrite > 0) o = std::min(o, work - p_.sizes.inWrite);
    if (o <= 0) {
      // No room between the indices (they only meet when the rings were
      // disturbed): the rest of the block is silent.
      quiet(out, off, remaining, dbl, replacing);
      p_.silentblocks.fetch_add(1);
      break;
    }
    const int32_t before = remaining;
    stage(in, off, o, dbl, channels, gains_.inl, gains_.inr);

    // Asynchronous mode: the worker's frames must be ready, waited for at
    // most the bound (the worker hands the done lock back when a run ends).
    // After a stall the output index may have passed the processed index
    // (those frames went out silent): then nothing is ready until the
    // rings are realigned below.
    bool ready = true;
    if (async) {
      const int32_t span = dist(p_.sizes.outRead, p_.sizes.fill, work, zl);
      // The processed index is published by the worker with one atomic
      // store at the end of each run.
      auto avail = [&] {
        const int32_t done = std::atomic_ref<int32_t>(p_.sizes.processed).load(std::memory_order_acquire);
        const int32_t a = dist(p_.sizes.outRead, done, work, zl);
        return a > span ? -1 : a;
      };
      int32_t a = avail();
      if (a >= 0 && a < o && p_.donelock->acqwt(wait)) {
        p_.donelock->relse();
        a = avail();
      }
      ready = a >= o;
      if (!ready) stalled = true;
    }

    const int32_t count = zl ? o : runs(p_.sizes.carry + before);
    remaining -= o;
    if (!async && count > 0) {
      schedule(count, xpart, gout, mode == CorePrcs::kLevelOffline);
      inline_();
    }

    // Output.
    int32_t r = p_.sizes.outRead & mask;
    if (ready) {
      for (int32_t i = 0; i < o; ++i) {
        hostput(out, 0, off + i, ol[r], dbl, replacing);
        hostput(out, 1, off + i, orr[r], dbl, replacing);
        r = (r + 1) & mask;
      }
    } else {
      quiet(out, off, o, dbl, replacing);
      r = (r + o) & mask;
    }
    p_.sizes.outRead = r;

    if (async && count > 0) {
      if (!p_.donelock->acqwt(wait)) {
        // The worker still runs an earlier job: these frames wait for the
        // next chunk (they stay staged, not scheduled).
        p_.sizes.carry += count;
        stalled = true;
      } else if (realign()) {
        // The frames the output passed are dropped; processing resumes at
        // the newest staged frame, one processing latency ahead.
        p_.donelock->relse();
      } else {
        schedule(count, xpart, gout, mode == CorePrcs::kLevelOffline);
        if ((p_.wholeblock && remaining == 0 && !shortchunk) || p_.alwayspost) {
          // One try at the event's lock: the worker holds it for a moment as
          // it sleeps and wakes; busy, the worker finds the posted flag at
          // its next poll step (within 1 ms).
          jobunit_.store(0);
          jobcode_.store(CorePrcs::kJobBlock);
          jobposted_.store(1);
          // The hold of the done lock is the worker's now (checking builds
          // only: the lock-order record follows it).
          if constexpr (lockcheck::kOn) lockcheck::gave(p_.donelock.get());
          evtry(*p_.jobevent);
        } else {
          inline_();
          p_.donelock->relse();
        }
      }
    }
    off += o;
  }
  if (stalled) p_.silentblocks.fetch_add(1);
  if (own)
    p_.proclock->relse();
  else
    p_.proclock->unshare();
}

void CorePrcs::blkdr(const BlockCtx& block, uint8_t xpart) noexcept { audio_.blkdr(block, xpart); }

void CorePrcs::stdby(const BlockCtx& block) noexcept { audio_.stdby(block); }

void PrcsAudio::stdby(const BlockCtx& block) noexcept {
  void* const* in = block.in;
  void* const* out = block.out;
  const int32_t frames = block.frames;
  const uint8_t replacing = block.replacing ? 1 : 0;
  const uint8_t dbl = block.dbl() ? 1 : 0;
  const int16_t channels = block.channels;
  if (p_.failed() || frames <= 0) return;
  if (!p_.optlock->acqwt(audiowait_)) {
    quiet(out, 0, frames, dbl, replacing);
    p_.silentblocks.fetch_add(1);
    return;
  }
  // Nothing is processed in standby: the load is 0 until processing
  // resumes and the block driver measures it again.
  loadvals_[0].store(0.0, std::memory_order_relaxed);
  loadvals_[1].store(0.0, std::memory_order_relaxed);
  const double g = p_.bypingain;
  const double w = p_.sizes.bypassGain * p_.bypoutgain;
  const double L = p_.sizes.protection;
  const int c1 = std::min<int>(channels - 1, 1);
  const int32_t work = p_.sizes.work;
  const int32_t mask = p_.sizes.mask;
  double* ring[2] = {p_.bypring[0].dbl(), p_.bypring[1].dbl()};
  int32_t off = 0;
  int32_t remaining = frames;
  while (remaining > 0) {
    // Masked before the first use: the indices come from sizes the
    // configuration reached.
    int32_t wr = p_.sizes.bypWrite & mask;
    int32_t rd = p_.sizes.bypRead & mask;
    // Equal indices mean no delay: the frames pass straight through.
    int32_t space = wr == rd ? remaining : dist(wr, rd, work, p_.cfg.ZEROLATENCY != 0);
    if (space <= 0) space = remaining;
    const int32_t n = std::min(remaining, space);
    for (int32_t i = 0; i < n; ++i) {
      ring[0][wr] = inval(in, 0, off + i, dbl) * g;
      ring[1][wr] = inval(in, c1, off + i, dbl) * g;
      wr = (wr + 1) & mask;
    }
    for (int32_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        double y = w * ring[c][rd];
        if (std::isnan(y))
          y = 0.0;
        else if (!(-L < y && y < L))
          y = std::copysign(std::min(std::fabs(y), L), y);
        hostput(out, c, off + i, y, dbl, replacing);
      }
      rd = (rd + 1) & mask;
    }
    p_.sizes.bypWrite = wr;
    p_.sizes.bypRead = rd;
    off += n;
    remaining -= n;
  }
  p_.optlock->relse();
}

bool PrcsAudio::realign() noexcept {
  const bool zl = p_.cfg.ZEROLATENCY != 0;
  const int32_t work = p_.sizes.work;
  const int32_t r = p_.sizes.outRead & p_.sizes.mask;
  const int32_t span = dist(r, p_.sizes.fill, work, zl);
  if (dist(r, p_.sizes.processed, work, zl) <= span) return false;
  // The worker is idle (the caller holds the done lock): the output ring
  // from the output index to the newest staged frame holds nothing valid.
  const int32_t& mask = p_.sizes.mask;
  for (auto& c : p_.workrings[kOut]) {
    double* o = c.dbl();
    for (int32_t i = 0, q = r; i < span; ++i, q = (q + 1) & mask) o[q] = 0.0;
  }
  p_.sizes.processed = p_.sizes.scheduled = p_.sizes.fill;
  p_.sizes.carry = 0;
  return true;
}

void CorePrcs::rebas() noexcept {
  // Every position moves by the same count, so their distances stay.
  const int32_t shift = (sizes.procLatency - sizes.processed) & sizes.mask;
  const int32_t mask = sizes.mask;
  for (int32_t* v : {&sizes.inWrite, &sizes.outRead, &sizes.processed, &sizes.fill, &sizes.scheduled})
    *v = (*v + shift) & mask;
}

namespace {

// element: the element record of a kernel unit (the spare unit, the last
// one, has the last record).
CoreElem* element(CorePrcs& q, int32_t unit) {
  if (!q.program().valid() || unit < 0 || static_cast<uint32_t>(unit) >= q.program()->elems.count()) return nullptr;
  return q.program()->elems.at(static_cast<uint32_t>(unit));
}

}  // namespace

double CorePrcs::gulen(int16_t unit, int16_t which) noexcept {
  if (!prog.valid() || unit < 0) return 0.0;
  int32_t u = unit;
  if (playermode && unit == 0 && which == 1) u = static_cast<int32_t>(units.size()) - 1;
  else if (unit >= prog->elemcount) return 0.0;
  const CoreElem* e = element(*this, u);
  if (e == nullptr || !e->flag) return 0.0;
  const int32_t n = which == 0 ? e->iVirn2dim : (which == 1 ? e->iVirn3dim : 0);
  if (n == 0) return 0.0;
  return samplerate < 1 ? n : static_cast<double>(n) * 1000000.0 / samplerate;
}

bool CorePrcs::guflg(int16_t unit, int16_t which) noexcept {
  if (unit < 0 || static_cast<std::size_t>(unit) >= units.size()) return false;
  const KernelUnit& k = units[static_cast<std::size_t>(unit)];
  const bool fast = k.player() != nullptr && k.player()->fastv();
  if (which == 0) return !fast && k.player16 >= 0;
  if (which == 1) return fast;
  return false;
}

void CorePrcs::sulen(int16_t unit, int16_t which, double us) noexcept {
  // A control thread: it may wait for the audio path's block to end.
  if (!lckpt(kControlWaitMs)) return;
  const int32_t v = ppmscale(samplerate, static_cast<int32_t>(us));
  const int16_t last = spare();
  bool changed = false;
  if (prog.valid() && unit >= 0 && unit < unitsused) {
    const int16_t u = playermode && unit == 0 && which == 1 ? last : unit;
    try {
      changed = prog->elset(u, which, v);
    } catch (...) {
      changed = false;
    }
  }
  if (changed) {
    CoreLock g(optlock.get());
    CoreProg& p = *prog;
    const bool xf = !playermode && p.smooth >= 0 && xfarmed;
    // redo: unit u selected and prepared again on its slot (the
    // adjustment's choice when it has none) with element record e's
    // dimensions; a player the set-up leaves keeps the program's options.
    auto redo = [&](int16_t u, int16_t slot, const CoreElem& e, bool params) {
      if (slot < 0) slot = unslt(u, cfg.OTIMED);
      const int32_t m = unset(u, slot, e, params);
      if (m == 0) {
        // A player left half set up must not run: released, it plays nothing.
        plrel(u);
        logerr(CoreStrg("kernel unit set-up failed: ") + CoreStrg(static_cast<int>(u)), 1);
      } else if (CoreKply* k = units[static_cast<std::size_t>(u)].player()) {
        k->setmn(monoforced);
        if (k->ws().kchg != nullptr) *k->ws().kchg = 1;
      }
      unacc(u, m);
    };
    auto slotof = [&](int16_t u) -> int16_t {
      return static_cast<std::size_t>(u) < unitslot.size() ? unitslot[static_cast<std::size_t>(u)] : int16_t{-1};
    };
    auto keep = [&](int16_t u) {
      if (const CoreKply* k = units[static_cast<std::size_t>(u)].player()) unacc(u, k->block());
    };
    // The block, posting and slot-size values are gathered again from every
    // unit: the others as they stand, the changed one (and the spare unit
    // it drives) after a new set-up for the new length.
    if (!keepblock) sizes.largest = 0;
    alwayspost = 0;
    slotsize = 0;
    for (int16_t u = 0; u < unitsused && u < last; ++u)
      if (u != unit) keep(u);
    if (playermode) {
      if (unit == 0 && static_cast<uint32_t>(last) < p.elems.count())
        redo(last, slotof(last), *p.elems.at(static_cast<uint32_t>(last)), false);
      else
        keep(last);
    } else if (xf && unit != 0) {
      keep(last);
    }
    redo(unit, slotof(unit), *p.elems.at(static_cast<uint32_t>(unit)), true);
    // Element 0's crossfade partner plays its second set with the same
    // dimensions and slot.
    if (xf && unit == 0 && last > 0) redo(last, slotof(0), *p.elems.at(0), false);
    sizes.largest = std::max(sizes.largest, 1);
    const int32_t largest = sizes.largest;
    if (alwayspost) {
      // A unit now on a slot that must run on the worker holds the instance
      // to worker mode (when threads are on) at every later worker-mode
      // decision; nothing lowers the flag again.
      forcedthread = 1;
      wholeblock = threaded() ? 1 : 0;
    } else if (threaded()) {
      const int32_t threshold = cfg.AUTOTHREAD ? sizes.minDim[1] : cfg.THREADSMINDIM;
      wholeblock = largest > threshold ? 1 : 0;
    }
    sizes.internal = wholeblock ? sizes.delay : largest;
    plapl();
    rebas();
    setrt(audio_.reqrate());
    plshr();
    int32_t sub = largest;
    if (cfg.ZEROLATENCY) sub = std::min(sizes.host, cfg.FORCEZEROLATENCYMINBLOCK > 0 ? cfg.FORCEZEROLATENCYMINBLOCK : largest);
    sizes.subBlock = std::max(sub, 1);
    if (audio_.stages().fbdelayer) {
      const int32_t d = sizes.subBlock + sizes.dryDelay;
      if (delayer.valid()) delayer->offst(-d);
      if (fbdelay.valid()) {
        try {
          fbdelay->setdl(d);
        } catch (...) {
        }
      }
    }
  }
  flush(false, true);
  ulkpd();
}
