// Program rate of an engine instance, the audio path's (PrcsAudio): the
// control, process and mix periods in samples and the element crossfade
// tables of one control period. The instance's setrt, setrl, armxf, armfl
// and lgrate call into it.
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

void CorePrcs::setrt(int32_t v) noexcept { audio_.setrt(v, samplerate); }

void CorePrcs::setrt(int32_t v, int32_t at) noexcept { audio_.setrt(v, at); }

void CorePrcs::setrl(int32_t v) noexcept { audio_.setrl(v); }

void CorePrcs::armxf(int32_t n) { audio_.armxf(n); }

bool CorePrcs::armfl(int32_t n) noexcept { return audio_.armfl(n); }

void CorePrcs::lgrate() { audio_.lgrate(); }

void PrcsAudio::setrt(int32_t v, int32_t at) noexcept {
  reqrate_ = v;
  const int32_t q = p_.sizes.largest;
  int32_t p = v;
  if (v > 0) {
    p = samplesOf(at, v);
    if (p > 0 && q > 1) p = upto(p, q);
  }
  if (p < 1) p = 1;
  slowper_ = p;
  // A divisor below 1 counts as 1 (it used to divide by zero).
  const int32_t div = p_.cfg.EXPORTAUDIOQUALITY < 1 ? 1 : p_.cfg.EXPORTAUDIOQUALITY;
  int32_t f = p / div;
  if (f > 0 && q > 1) f = upto(f, q);
  if (f < 1) f = 1;
  fastper_ = f;
  actper_ = p;
  procper_ = std::max(p, p_.cfg.PROCESSRATE > 0 ? samplesOf(at, p_.cfg.PROCESSRATE) : p_.cfg.PROCESSRATE);
  mixper_ = p_.cfg.MIXRATE > 0 ? samplesOf(at, p_.cfg.MIXRATE) : p_.cfg.MIXRATE;
  p_.ctlctr = 0;
  p_.procctr = 0;
  // A selected element's view switch runs one new period from now.
  if (p_.viewon()) p_.pesw(p);
  try {
    if (p_.prog.valid() && p_.prog->smooth >= 0) armxf(p);
    logmsg(CoreStrg("slow PROG RATE ") + CoreStrg(static_cast<int>(p)), 0, 2);
    logmsg(CoreStrg("fast PROG RATE ") + CoreStrg(static_cast<int>(f)), 0, 2);
  } catch (...) {
    // Out of memory: the periods are in force, the crossfade stays unarmed.
  }
  ratemode_ = 0;
  if (q > 1)
    effrate_ = at > 0 ? static_cast<int32_t>(static_cast<double>(p) * 1000000.0 / at) : p;
  else
    effrate_ = v;
  for (CorePrcs::KernelUnit& k : p_.units) {
    if (!k.slot.valid()) continue;
    CoreLock g(k.slot->lock);
    k.slot->rate = at;
  }
}

void PrcsAudio::setrl(int32_t v) noexcept {
  // A control thread: the rate line the audio thread left is written here.
  try {
    lgrate();
  } catch (...) {
  }
  p_.lckpd();
  setrt(v, p_.samplerate);
  p_.ulkpd();
}

void PrcsAudio::armxf(int32_t n) {
  if (n < 1) n = 1;
  if (p_.xfarmed) {
    CoreLock g(p_.dsplock.get());
    p_.xfcur[0] = p_.xfcur[1] = nullptr;
    p_.xfarmed = 0;
  }
  // Sized for the slow period, so that a later active period (never above
  // it) is only a refill.
  const int32_t need = std::max(n, slowper_) + 1;
  if (need > xfcap_) {
    p_.xfout.free_();
    p_.xfin.free_();
    xfcap_ = 0;
    p_.xfout.allcz(p_.pool, need, CoreStrg(""));
    p_.xfin.allcz(p_.pool, need, CoreStrg(""));
    xfcap_ = need;
  }
  armfl(n);
}

bool PrcsAudio::armfl(int32_t n) noexcept {
  if (n < 1 || n + 1 > xfcap_ || !p_.prog.valid()) return false;
  CoreLock g(p_.dsplock.get());
  fadecrv(n + 1, p_.xfout.dbl(), p_.prog->smooth);
  fadecrv(n + 1, p_.xfin.dbl(), p_.prog->smooth);
  fadeinv(n + 1, p_.xfin.dbl());
  p_.xfarmed = 1;
  if (p_.prog->elemcount > 0) {
    CoreElem& e = *p_.prog->elems.at(0);
    if (e.tree.valid()) e.tree->selvc(0);
  }
  p_.xfcur[0] = p_.xfout.dbl();
  p_.xfcur[1] = p_.xfin.dbl();
  p_.xfpos = 0;
  return true;
}

void PrcsAudio::xfdrop() noexcept {
  p_.xfcur[0] = p_.xfcur[1] = nullptr;
  p_.xfout.free_();
  p_.xfin.free_();
  xfcap_ = 0;
  p_.xfarmed = 0;
}

void PrcsAudio::lgrate() {
  const int32_t n = ratenote_.exchange(-1);
  if (n >= 0) logmsg(CoreStrg("actual PROG RATE ") + CoreStrg(static_cast<int>(n)), 0, 2);
}
