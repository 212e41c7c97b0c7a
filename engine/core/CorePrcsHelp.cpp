// State helpers of an engine instance: the meter and LED refresh, the
// kernel-player sharing plan and whether a kernel slot can run, the refresh
// of controls and PRMs (none of them waits for the audio path), and the
// rename and file name of the current program slot.
#include <algorithm>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsFrame.h"
#include "engine/program/CorePrm_.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// The instance's first four envelope followers are its meters.
constexpr int32_t kMeters = 4;
constexpr int32_t kLeds = 8;

}  // namespace

bool CorePrcs::metrf() noexcept {
  const bool r = audio_.mtake();
  if (booting()) return r;
  // The touch cell is the clip cell: the block DSP raises it when the output
  // clips (the editor's overload lamp lights while the copy is set); it
  // stays raised for the time-out since the reference time.
  touchcopy = clipcell.valid() ? static_cast<uint8_t>(clipcell->value() != 0 ? 1 : 0) : 0;
  if (touchcopy != 0 && touchtimeout > 0.0 && daysfn() - touchref > touchtimeout) {
    clipcell->store(0);
    touchcopy = 0;
  }
  if (standbycell.valid()) bypasscopy = static_cast<uint8_t>(standbycell->value());
  CoreProg* p = prog.get();
  // The followers are fed by the block processing, which runs on the worker
  // under the done lock, or inline under the processing lock alone (no
  // worker): they are stepped only when both locks are free, else the last
  // values are published.
  const bool proc = proclock.valid() && proclock->tryac();
  if (donelock.valid() && donelock->tryac()) {
    for (int32_t i = 0; i < kLeds; ++i) {
      CoreCntl* c = p != nullptr ? p->controls[i].get() : nullptr;
      // indct takes the control's lock and keeps the state in the slot.
      leds[i] = c != nullptr && c->indicator != 0 ? c->indct() : 0;
    }
    if (r && proc) {
      for (int32_t m = 0; m < kMeters && m < static_cast<int32_t>(followers.size()); ++m) {
        CoreEvfm* f = followers[static_cast<std::size_t>(m)].get();
        if (f == nullptr) continue;
        f->run(false);
        meterwork[m] = meters[m] = prcsframe::db(f->reading());
      }
    } else if (r) {
      std::copy(std::begin(meterwork), std::end(meterwork), std::begin(meters));
    }
    donelock->relse();
    if (proc) proclock->relse();
    return r;
  }
  if (proc) proclock->relse();
  // The audio path holds the lock: the states the last refresh stored.
  for (int32_t i = 0; i < kLeds; ++i) {
    CoreCntl* c = p != nullptr ? p->controls[i].get() : nullptr;
    if (c == nullptr) {
      leds[i] = 0;
      continue;
    }
    CoreLock g(c->lock.get());
    leds[i] = c->state[c->cur];
  }
  if (r) std::copy(std::begin(meterwork), std::end(meterwork), std::begin(meters));
  return r;
}

double* CorePrcs::plcfg(int16_t unit, int16_t role, double* buffer, int32_t length) noexcept {
  KernelUnit& u = units[static_cast<std::size_t>(unit)];
  u.share.role = role;
  u.share.length = role == 3 ? 0 : length;
  u.share.buffer = role == 3 ? nullptr : buffer;
  if (CoreKply* k = u.player()) k->setsh(role);
  return u.share.buffer;
}

bool CorePrcs::plshr() noexcept {
  const int32_t n = static_cast<int32_t>(units.size());
  if (plan.size() != static_cast<std::size_t>(n)) plan = std::vector<PlanRec>(static_cast<std::size_t>(n));
  for (PlanRec& g : plan) {
    g.used = 0;
    g.length = 0;
  }
  const int32_t hdimmax = n - 1;
  const int32_t inuse = std::min<int32_t>(cfg.HDIM, activeelems);
  for (int32_t i = 0; i < n; ++i) {
    KernelUnit& u = units[static_cast<std::size_t>(i)];
    u.share.role = 3;
    u.share.group = -1;
    const CoreKply* k = u.player();
    if (u.unused != 0 || k == nullptr || k->sharekey() <= 0) {
      u.share.key = -1;
      u.share.divisor = 1;
    } else {
      u.share.key = k->sharekey();
      u.share.divisor = k->divisor() != 0 ? k->divisor() : 1;
    }
    if (i >= inuse && i < hdimmax) u.share.key = -1;
  }
  const bool hybrid = prog.valid() && prog->forcehybrid != 0;
  const bool selected = selelem >= 0;
  const int32_t s = hybrid || selected ? 1 : 0;
  const int32_t e = selected && !hybrid ? hdimmax : hdimmax + 1;
  int32_t j = 0;
  for (int32_t i = s; i < e; ++i) {
    KernelUnit& first = units[static_cast<std::size_t>(i)];
    if (first.share.key <= 0 || first.share.group >= 0) continue;
    int32_t last = -1;
    for (int32_t m = i + 1; m < e; ++m) {
      KernelUnit& u = units[static_cast<std::size_t>(m)];
      if (u.share.group >= 0 || u.share.key != first.share.key) continue;
      u.share.role = 1;
      u.share.group = static_cast<int16_t>(j);
      last = m;
    }
    if (last < 0) continue;  // no partner: role 3
    units[static_cast<std::size_t>(last)].share.role = 2;
    first.share.role = 0;
    first.share.group = static_cast<int16_t>(j);
    PlanRec& g = plan[static_cast<std::size_t>(j)];
    g.used = 1;
    g.length = static_cast<int32_t>(static_cast<int64_t>(first.share.key) * baseblock / first.share.divisor);
    ++j;
  }
  bool ok = true;
  for (int32_t i = 0; i < n; ++i) {
    KernelUnit& u = units[static_cast<std::size_t>(i)];
    if (u.share.role == 3) {
      plcfg(static_cast<int16_t>(i), 3, nullptr, 0);
      continue;
    }
    PlanRec& g = plan[static_cast<std::size_t>(u.share.group)];
    if (g.buffer.count() < g.length) {
      try {
        g.buffer.allcz(pool, std::max<int32_t>(g.length, 1), CoreStrg("PRCS"));
      } catch (...) {
        g.buffer.free_();
      }
    }
    if (plcfg(static_cast<int16_t>(i), u.share.role, g.buffer.dbl(), g.length) == nullptr) ok = false;
  }
  return ok;
}

bool CorePrcs::plusb(int16_t u) noexcept {
  if (u < 0 || u >= CoreKmtb::kSlots || units.empty()) return false;
  const CoreKply* k = units[0].player();
  if (k == nullptr || k->table()[u].process == nullptr) return false;
  try {
    return k->usabl(u, cfg.ZEROLATENCY != 0);
  } catch (...) {
    return false;
  }
}

void CorePrcs::ctlrf() noexcept {
  if (booting() || !prog.valid() || !proclock.valid() || !donelock.valid()) return;
  if (!proclock->tryac()) return;
  if (!donelock->tryac()) {
    proclock->relse();
    return;
  }
  try {
    prog->ctlstp(0, 0.0, 1.0, tempo != 0.0 ? tempo : cfg.BPMDEFAULT, 0, 0);
    ctlrefreshed.store(1);
    for (int16_t i = 0; i < CoreProg::kPrms; ++i) {
      CoreHndl<CorePrm_> m = prog->getprm(i);
      if (m.valid()) m->evalu();
    }
  } catch (...) {
    logerr(CoreStrg("ctlrf failed"), 1);
  }
  donelock->relse();
  proclock->relse();
}

void CorePrcs::slren(const CoreStrg& text) {
  if (!plib.valid()) return;
  plib->setfn(curslot, text);
  if (plib->wascr(curslot) && prog.valid()) {
    prog->nameset = 0;
    prog->vectorfilename = plib->vecfn(curslot, false);
  }
}

CoreStrg CorePrcs::slfnm(CoreStrg& out) {
  bool alt = false;
  out = plib.valid() ? pathrpl(plib->filnm(curslot, alt, false), CoreStrg("")) : CoreStrg("");
  return out;
}
