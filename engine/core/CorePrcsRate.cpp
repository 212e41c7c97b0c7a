// Program rate of an engine instance: the control, process and mix periods
// in samples and the element crossfade tables of one control period.
#include <algorithm>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

namespace {

// upto: p raised to the next multiple of q (single precision, as the periods
// always were).
int32_t upto(int32_t p, int32_t q) {
  return static_cast<int32_t>(std::ceil(static_cast<float>(p) / static_cast<float>(q)) * static_cast<float>(q));
}

int32_t samplesOf(int32_t rate, int32_t us) {
  return static_cast<int32_t>(static_cast<double>(rate) * static_cast<double>(us) / 1000000.0);
}

}  // namespace

void CorePrcs::setrt(int32_t v) noexcept {
  reqrate = v;
  const int32_t q = sizes.largest;
  int32_t p = v;
  if (v > 0) {
    p = samplesOf(samplerate, v);
    if (p > 0 && q > 1) p = upto(p, q);
  }
  if (p < 1) p = 1;
  slowper = p;
  // A divisor below 1 counts as 1 (it used to divide by zero).
  const int32_t div = cfg.EXPORTAUDIOQUALITY < 1 ? 1 : cfg.EXPORTAUDIOQUALITY;
  int32_t f = p / div;
  if (f > 0 && q > 1) f = upto(f, q);
  if (f < 1) f = 1;
  fastper = f;
  actper = p;
  procper = std::max(p, cfg.PROCESSRATE > 0 ? samplesOf(samplerate, cfg.PROCESSRATE) : cfg.PROCESSRATE);
  mixper = cfg.MIXRATE > 0 ? samplesOf(samplerate, cfg.MIXRATE) : cfg.MIXRATE;
  ctlctr = 0;
  procctr = 0;
  // A selected element's view switch runs one new period from now.
  if (selelem >= 0 && elemview != 0) pesw(p);
  try {
    if (prog.valid() && prog->smooth >= 0) armxf(p);
    logmsg(CoreStrg("slow PROG RATE ") + CoreStrg(static_cast<int>(p)), 0, 2);
    logmsg(CoreStrg("fast PROG RATE ") + CoreStrg(static_cast<int>(f)), 0, 2);
  } catch (...) {
    // Out of memory: the periods are in force, the crossfade stays unarmed.
  }
  ratemode = 0;
  if (q > 1)
    effrate = samplerate > 0 ? static_cast<int32_t>(static_cast<double>(p) * 1000000.0 / samplerate) : p;
  else
    effrate = v;
  for (KernelUnit& k : units) {
    if (!k.slot.valid()) continue;
    CoreLock g(k.slot->lock);
    k.slot->rate = samplerate;
  }
}

void CorePrcs::setrl(int32_t v) noexcept {
  // A control thread: the rate line the audio thread left is written here.
  try {
    lgrate();
  } catch (...) {
  }
  lckpd();
  setrt(v);
  ulkpd();
}

void CorePrcs::armxf(int32_t n) {
  if (n < 1) n = 1;
  if (xfarmed) {
    CoreLock g(dsplock.get());
    xfcur[0] = xfcur[1] = nullptr;
    xfarmed = 0;
  }
  // Sized for the slow period, so that a later active period (never above
  // it) is only a refill.
  const int32_t need = std::max(n, slowper) + 1;
  if (need > xfcap) {
    xfout.free_();
    xfin.free_();
    xfcap = 0;
    xfout.allcz(pool, need, CoreStrg(""));
    xfin.allcz(pool, need, CoreStrg(""));
    xfcap = need;
  }
  armfl(n);
}

bool CorePrcs::armfl(int32_t n) noexcept {
  if (n < 1 || n + 1 > xfcap || !prog.valid()) return false;
  CoreLock g(dsplock.get());
  fadecrv(n + 1, xfout.dbl(), prog->smooth);
  fadecrv(n + 1, xfin.dbl(), prog->smooth);
  fadeinv(n + 1, xfin.dbl());
  xfarmed = 1;
  if (prog->elemcount > 0) {
    CoreElem& e = *prog->elems.at(0);
    if (e.tree.valid()) e.tree->selvc(0);
  }
  xfcur[0] = xfout.dbl();
  xfcur[1] = xfin.dbl();
  xfpos = 0;
  return true;
}

void CorePrcs::lgrate() {
  const int32_t n = ratenote.exchange(-1);
  if (n >= 0) logmsg(CoreStrg("actual PROG RATE ") + CoreStrg(static_cast<int>(n)), 0, 2);
}
