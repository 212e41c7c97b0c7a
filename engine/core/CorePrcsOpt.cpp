// The optimisation adjustment of an engine instance: which kernel slot every
// unit of the loaded program runs, the block sizes, posting flags and ring
// positions that follow from the players, and the diagnostic that times the
// direct-convolution slots to pick the optimisation type.
//
// Slot records are read as: a block-kind slot (it consumes the kernel as a
// block) may serve an element whose kernel only works as a block (hybrid
// source or FORCEOT2) and is never timed by the diagnostic; a GPU slot must
// run on the worker; the slot's buffer hint is its size value.
#include <algorithm>
#include <chrono>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int16_t kOneTapSlot = 17;

bool inslots(int32_t s) noexcept { return s >= 0 && s < CoreKmtb::kSlots; }

// blockslot: slot `a` is a block-kind slot (every player holds the same
// table, so one copy answers for all).
bool blockslot(int16_t a) {
  static const CoreKmtb table;
  return inslots(a) && table[a].blockKind != 0;
}

}  // namespace

int64_t CorePrcs::diagticks() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int16_t CorePrcs::unslt(int16_t j, int16_t a) noexcept {
  const CoreProg* p = prog.get();
  const bool tap = j >= 0 && static_cast<std::size_t>(j) < onetap.size() && onetap[static_cast<std::size_t>(j)] != 0;
  const CoreElem* e = p != nullptr && j >= 0 && static_cast<uint32_t>(j) < p->elems.count()
                          ? p->elems.at(static_cast<uint32_t>(j))
                          : nullptr;
  const bool plain = e == nullptr || (e->forceot2 == 0 && p->forceot2 == 0);
  if ((hybridmode && j == 0) || plain) return tap ? kOneTapSlot : a;
  // A kernel that only works as a block.
  if (blockslot(a)) return tap ? kOneTapSlot : a;
  const CoreKply* k = j >= 0 && static_cast<std::size_t>(j) < units.size() ? units[static_cast<std::size_t>(j)].player()
                                                                           : nullptr;
  return k != nullptr ? k->alt() : cfg.OFREQD;
}

int32_t CorePrcs::unset(int16_t u, int16_t slot, const CoreElem& e, bool params) noexcept {
  if (u < 0 || static_cast<std::size_t>(u) >= units.size()) return 0;
  if (unitslot.size() < units.size()) unitslot.resize(units.size(), -1);
  unitslot[static_cast<std::size_t>(u)] = slot;
  const int16_t b1 = params ? e.syncbegin : int16_t{-1};
  const int16_t b2 = params ? e.syncend : int16_t{-1};
  const int16_t b3 = params ? e.syncaddmid : int16_t{-1};
  return plset(u, static_cast<uint16_t>(slot), e.iVirn3blockdim, e.iVirn2dim, e.iVirn3paddim, e.iVirn3blockdim,
               e.iVirn3dim, b1, b2, b3);
}

void CorePrcs::unacc(int16_t u, int32_t m) noexcept {
  sizes.largest = std::max(sizes.largest, m);
  CoreKply* k = u >= 0 && static_cast<std::size_t>(u) < units.size() ? units[static_cast<std::size_t>(u)].player()
                                                                     : nullptr;
  // The player option byte goes to every set-up player.
  if (k != nullptr) k->ws().force = playeropt;
  if (k != nullptr && inslots(k->slot())) {
    const CoreKslt& s = k->table()[k->slot()];
    alwayspost = static_cast<uint8_t>(alwayspost | s.gpu);
    slotsize = std::max(slotsize, s.hint);
  }
}

bool CorePrcs::optad(int16_t a) {
  bool result = true;
  logmsg(CoreStrg("optimization adjustment starts"), 1, 5);
  const std::size_t n = units.size();
  unitslot.assign(n, -1);
  onetap.resize(n, 0);
  if (!keepblock) sizes.largest = 0;
  alwayspost = 0;
  slotsize = 0;
  CoreProg* p = prog.get();
  for (std::size_t u = 0; u < n; ++u) plrel(static_cast<int16_t>(u));

  auto setup = [&](int16_t u, int16_t slot, const CoreElem& e, bool params) {
    const int32_t m = unset(u, slot, e, params);
    if (m == 0) result = false;
    unacc(u, m);
  };
  // dflt: the unit player's default slot (OFREQD before it has a player).
  auto dflt = [&](int16_t u) -> int16_t {
    const CoreKply* k = units[static_cast<std::size_t>(u)].player();
    return k != nullptr ? k->alt() : cfg.OFREQD;
  };

  const int16_t hmax = static_cast<int16_t>(n > 0 ? n - 1 : 0);
  const int16_t count = p != nullptr ? std::min<int16_t>(p->hloaded, hmax) : 0;
  for (int16_t j = 0; j < count; ++j) setup(j, unslt(j, a), *p->elems.at(static_cast<uint32_t>(j)), true);

  // The last unit: the hybrid element, or element 0's crossfade partner.
  if (p != nullptr && n > 0 && static_cast<uint32_t>(hmax) < p->elems.count()) {
    if (hybridmode)
      setup(hmax, blockslot(a) ? a : dflt(hmax), *p->elems.at(static_cast<uint32_t>(hmax)), false);
    else if (p->smooth >= 0 && count > 0)
      setup(hmax, unitslot[0], *p->elems.at(0), false);
    else
      plrel(hmax);
  }

  // Whole-block posting and the internal block.
  if (alwayspost) {
    wholeblock = threaded() ? 1 : 0;
  } else if (threaded()) {
    const int32_t threshold = cfg.AUTOTHREAD ? sizes.minDim[1] : cfg.THREADSMINDIM;
    wholeblock = sizes.largest > threshold ? 1 : 0;
  }
  sizes.internal = wholeblock ? sizes.delay : sizes.largest;
  plapl();
  logmsg(CoreStrg("CONVOLUTION:") + CoreStrg(static_cast<int>(sizes.largest)), 0, 3);
  {
    // The standby path reads the ring positions under the optimisation
    // lock: it is held around their change only, never across player set-up.
    CoreLock g(optlock.get());
    rebas();
  }
  setrt(audio_.reqrate());
  cfg.OTIMED = a;
  dlycp();
  logmsg(CoreStrg("optimization adjustment ends"), 1, 5);
  return result;
}

bool CorePrcs::optlk(int16_t a) { return optad(a); }

void CorePrcs::diagn() {
  struct Pair {
    CorePrcs& p;
    explicit Pair(CorePrcs& q) : p(q) { p.lckpd(); }
    ~Pair() { p.ulkpd(); }
  } hold(*this);
  logmsg(CoreStrg("diagnostic starts"), 0, 3);
  const int32_t rate = samplerate;
  int32_t c = 0;
  if (cfg.LTIMED >= 1) {
    c = static_cast<int32_t>(static_cast<int64_t>(rate) * cfg.LTIMED / 1000000);
    if (c < 1) {
      c = 0;
    } else {
      int32_t q = 2;
      while (q < c) q <<= 1;
      c = q;
    }
  }
  int16_t best = 0;
  double besttime = -1.0;
  try {
    const int32_t len = std::max(sizes.work, 1);
    CorePbuf wb[4];
    for (CorePbuf& b : wb) b.allcz(pool, len, CoreStrg("PRCS"));
    // The kernel: c zeros.
    CorePbuf zero;
    if (c > 0) zero.allcz(pool, c, CoreStrg("PRCS"));
    CoreKply* k = units.empty() ? nullptr : units[0].player();
    if (k == nullptr && !units.empty()) {
      units[0].players[0] =
          CoreHndl<CoreKply>(new CoreKply(pool.get(), units[0].name, gpu.get(), bus.get(), units[0].slot.get()));
      k = units[0].player();
    }
    // Without a test signal there is no kernel to convolve: nothing is
    // timed (a player with no taps has no ring to run in).
    for (int16_t s = 1; k != nullptr && c > 0 && s <= 5; ++s) {
      const CoreKslt& r = k->table()[s];
      if (r.blockKind != 0 || (r.test != nullptr && !r.test(k->caps()))) continue;
      logmsg(CoreStrg("testing optimization ") + CoreStrg(static_cast<int>(s)), 0, 3);
      const int32_t size = std::max(slotsize, 1);
      const int32_t w = plset(0, static_cast<uint16_t>(s), size, c, c, size, c, -1, -1, -1);
      k = units[0].player();
      if (w < 1 || k == nullptr || w > len) {
        // A slot that cannot be set up is not timed.
        logmsg(CoreStrg("result none"), 0, 3);
        continue;
      }
      const int32_t host = std::max(sizes.delay, 1);
      const int32_t runs = std::max(1, 20 * (host / w));
      for (CorePbuf& b : wb) std::fill(b.dbl(), b.dbl() + len, 0.0);
      const int64_t t0 = diagclock();
      // One process call of w samples per run (plset gave the unit no bus
      // indices).
      const KernelPlan::Block run{{wb[0].dbl(), wb[1].dbl()}, {wb[2].dbl(), wb[3].dbl()}, {zero.dbl(), zero.dbl()},
                                  w, KernelPlan::Form::alone, true, false};
      for (int32_t i = 0; i < runs; ++i) k->play(units[0].plan, run);
      const double elapsed = static_cast<double>(diagclock() - t0);
      logmsg(CoreStrg("result ") + CoreStrg(elapsed), 0, 3);
      // Slots differ in their block length: compare the time per sample.
      const double per = elapsed / (static_cast<double>(runs) * w);
      if (besttime < 0.0 || per < besttime) {
        besttime = per;
        best = s;
      }
    }
  } catch (...) {
    logerr(CoreStrg("diagnostic failed"), 2);
  }
  cfg.OTIMED = best;
  logmsg(CoreStrg("diagnostic ends"), 0, 3);
}
