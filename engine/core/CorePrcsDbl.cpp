// The double switch pair of an engine instance.
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/program/CorePrm_.h"
#include "engine/runtime/CoreLock.h"

namespace pf = prcsframe;
namespace dc = prcscode::dbl;

namespace {

// normv: the normalised value of a control's slot, under its lock.
double normv(CoreCntl& c, int32_t slot) {
  // The lock covers value, min and invrange together, so a concurrent ctlfst or ctlalt cannot
  // change the slot halfway through the sum. The result is not clamped: with min -12 and invrange
  // 1/24, a value of 0 gives 0.5, and a value below min gives a negative number.
  CoreLock g(c.lock.get());
  return (c.value[slot] - c.min) * c.invrange;
}

// twice the normalised value of a standard gain control, or twice its
// override value when that is set, under its lock.
double gainnorm(CoreCntl& c) {
  CoreLock g(c.lock.get());
  // Mid-range reads as 1.0 and the top of the range as 2.0. A set override stands in for the
  // already normalised value, so min and invrange are not applied to it but the doubling still is.
  return 2.0 * (c.locked != 0 ? c.lockedval : (c.value[c.cur] - c.min) * c.invrange);
}

}  // namespace

// Reads one double by code, in two stages. The first switch answers only once booting is over and
// a program exists; before that its codes drop into the second switch, match nothing there and
// give 0.0. Since 0.0 is also the answer for a failed instance, an unknown code or an unusable
// index, a caller cannot tell these from a real zero.
double CorePrcs::getbd(int32_t code, CoreCidx* ix) noexcept {
  if (failed()) return 0.0;
  return pf::guard("getbd", code, 0.0, [&]() -> double {
    const bool booted = !booting();
    CoreProg* p = prog.get();
    if (booted && p != nullptr) {
      switch (code) {
        case dc::kGainPadIn: return p->gainpadin;
        case dc::kGainPadOut: return p->gainpadout;
        case dc::kGainInNorm:
        case dc::kGainOutNorm: {
          CoreHndl<CoreCntl> c = p->controls[code == dc::kGainInNorm ? 8 : 9];
          return c.valid() ? gainnorm(*c) : 0.0;
        }
        case dc::kVectorBytes: return p->vecbytes;
        case dc::kFeedback: return p->feedbackfactor;
        case dc::kDryGain: return p->gaindryfactor;
        // selelem counts from zero and the caller from one: 0 reads as 1.0.
        case dc::kSelectedElement: return selelem + 1.0;
        case dc::kLookahead:
          // A negative aheadsmp means no lookahead has been set, while 0 counts as set. The
          // configured fallback is cut to whole samples before it is converted back, so both
          // branches report a time that matches a whole number of samples.
          return pf::us(aheadsmp >= 0 ? aheadsmp : std::trunc(pf::smp(cfg.AHEADLENGTH, samplerate)), samplerate);
        case dc::kTempo: return tempo != 0.0 ? tempo : cfg.BPMDEFAULT;
        // DSPBUFFER counts units of 64 samples, so a setting of 4 is reported as the time of 256
        // samples.
        case dc::kDspBufferTime: return pf::us(static_cast<double>(cfg.DSPBUFFER) * 64.0, samplerate);
        case dc::kCtlNorm:
        case dc::kCtlNormFirst:
        case dc::kCtlNormPublish:
        case dc::kCtlNormFirst2: {
          CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
          if (!c.valid()) return 0.0;
          // Only kCtlNorm follows the slot in use. The other three codes stay on slot 0, even
          // after ctlalt has switched the control to slot 1.
          if (code != dc::kCtlNorm) return normv(*c, 0);
          // cur is read under the same lock as the value it selects, because ctlalt changes cur
          // and fills slot 1 under that lock.
          CoreLock g(c->lock.get());
          return (c->value[c->cur] - c->min) * c->invrange;
        }
        case dc::kCtlDisplay: {
          CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
          return c.valid() ? c->getdv() : 0.0;
        }
        // This read has a side effect: with sub at 0 or above, mvlev runs a step of that EVF
        // module and holds off the blocks meanwhile. A negative sub reads a standard variable
        // instead.
        case dc::kLevel: return ix != nullptr ? mvlev(ix->index, ix->sub) : 0.0;
        default: break;
      }
    }
    // These codes also answer during booting and without a program, so each case that needs p
    // tests it for null itself.
    switch (code) {
      case dc::kLfoQuantize:
      case dc::kLfoPhase:
      case dc::kLfoRateLo:
      case dc::kLfoRateHi:
      case dc::kLfoRateMin:
      case dc::kLfoRateMax: {
        const int32_t i = pf::pick(ix, CoreProg::kLfos);
        if (p == nullptr || i < 0) return 0.0;
        CoreHndl<CoreLfo_> l = p->getlfo(static_cast<int16_t>(i));
        if (!l.valid()) return 0.0;
        if (code == dc::kLfoQuantize) return l->quantize > 0.0 ? l->quantize : 0.0;
        if (code == dc::kLfoPhase) return l->phasefactor;
        // Only the four rate codes need the rate handle. Quantize and phase have returned by now,
        // so they can still be read from an LFO without one.
        if (!l->rate.valid()) return 0.0;
        switch (code) {
          case dc::kLfoRateLo: return l->rate->lo;
          case dc::kLfoRateHi: return l->rate->hi;
          case dc::kLfoRateMin: return l->rate->min;
          default: return l->rate->max;
        }
      }
      case dc::kFunConstA:
      case dc::kFunConstB: {
        const int32_t i = pf::pick(ix, CoreProg::kFuns);
        if (p == nullptr || i < 0) return 0.0;
        CoreHndl<CoreFun_> f = p->getfun(static_cast<int16_t>(i));
        if (!f.valid()) return 0.0;
        // v refers to a handle inside the module, so f must stay in scope for as long as v is
        // used.
        const CoreHndl<CoreMvar>& v = code == dc::kFunConstA ? f->ina : f->inb;
        return v.valid() ? v->constant : 0.0;
      }
      case dc::kPrmConstA:
      case dc::kPrmConstB: {
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) return 0.0;
        CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
        if (!m.valid()) return 0.0;
        const CoreHndl<CoreMvar>& v = code == dc::kPrmConstA ? m->avar : m->bvar;
        return v.valid() ? v->constant : 0.0;
      }
      case dc::kDnmRange:
      case dc::kDnmGainPad: {
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (p == nullptr || i < 0) return 0.0;
        CoreHndl<CoreDnm_> d = p->getdnm(static_cast<int16_t>(i));
        if (!d.valid()) return 0.0;
        // setbd passes new values to setprl and setpgo as pending ones, so a read straight after a
        // write may still give the old number.
        return code == dc::kDnmRange ? d->rangelimit : d->offset;
      }
      case dc::kCtlValue:
      case dc::kCtlValueFirst: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0.0;
        CoreLock g(c->lock.get());
        return c->value[code == dc::kCtlValue ? c->cur : 0];
      }
      case dc::kMeter:
      case dc::kMeter2: {
        const int32_t i = pf::pick(ix, 4);
        return i < 0 ? 0.0 : meters[i];
      }
      case dc::kCtlShared: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0.0;
        // aux is guarded by lock2, not by the lock that covers the value slots; ctlpair and setbd
        // follow the same rule.
        CoreLock g(c->lock2.get());
        return c->aux;
      }
      case dc::kLedSpeed: return cfg.LEDSPEED;
      case dc::kSourceValue: {
        if (p == nullptr || !p->sources.valid()) return 0.0;
        // Slot 0 is kept out of reach: with 5 slots the caller's indices 0 to 3 select slots 1 to
        // 4.
        const int32_t i = pf::pick(ix, p->sources->count() - 1);
        if (i < 0) return 0.0;
        CoreHndl<CoreMslt> s = p->sources->slotn(i + 1);
        return s.valid() ? s->value.load() : 0.0;
      }
      // daysfn and created are in days, so half a day of running gives 43200 seconds.
      case dc::kUptime: return (daysfn() - created) * 86400.0;
      case dc::kResize: return cfg.RESIZEVALUE;
      case dc::kEvfGetValue:
      case dc::kEvfValue: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        if (i < 0) return 0.0;
        // getvalue and setvalue are separate fields, so a number written with kEvfSetValue does
        // not come back through kEvfGetValue. Only kEvfValue reads and writes the same field.
        return code == dc::kEvfGetValue ? evfcodes[i].getvalue : evfcodes[i].value;
      }
      case dc::kEvfAttackMin:
      case dc::kEvfAttackMax:
      case dc::kEvfReleaseMin:
      case dc::kEvfReleaseMax: {
        const CoreEvfm* e = pf::evf(*this, ix);
        if (e == nullptr) return 0.0;
        switch (code) {
          case dc::kEvfAttackMin: return e->minAttack();
          case dc::kEvfAttackMax: return e->maxAttack();
          case dc::kEvfReleaseMin: return e->minRelease();
          default: return e->maxRelease();
        }
      }
      case dc::kEnvLevel:
      case dc::kEnvLevelFactor:
      case dc::kEnvTimeFactor: {
        // The stage matters to kEnvLevel alone. The two factors are read even when it stays at -1.
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        if (!e.valid()) return 0.0;
        const CoreEnv_::Setup s = e->settings();
        if (code == dc::kEnvLevelFactor) return s.lfactor;
        if (code == dc::kEnvTimeFactor) return s.tfactor;
        return stage < 0 ? 0.0 : s.levels[stage];
      }
      case dc::kPrmBar: {
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) return 0.0;
        CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
        return m.valid() ? m->barvl(true) : 0.0;
      }
      case dc::kScopeNext: {
        // The values int get 601 drained; 0 past them.
        // One try at the program holder's lock: nothing while a load runs.
        CoreSema* const ld = pf::loadlock(*this);
        // tryac keeps the caller from waiting behind a load. The 0.0 returned then looks the same
        // as a drained scope or a true zero sample.
        if (ld != nullptr && !ld->tryac()) return 0.0;
        // The semaphore was already acquired by tryac, so the guard takes it over rather than
        // acquiring it again, and gives it back on every return below.
        const CoreLock load(ld, 0, CoreLock::adopted);
        const CoreEvfm* e = pf::evf(*this, ix);
        if (e == nullptr || !e->scope().valid()) return 0.0;
        const int32_t i = ix->index;
        // scoperead counts the values handed out so far. With scopecount at 3, three calls deliver
        // values and the fourth gives 0.0 without touching the scope.
        if (scoperead[i] >= scopecount[i]) return 0.0;
        ++scoperead[i];
        return e->scope()->next();
      }
      case dc::kXyNext: {
        // The values int get 604 took; 0 past them.
        const int32_t i = pf::pick(ix, CoreProg::kXybufs);
        if (p == nullptr || i < 0) return 0.0;
        const CoreHndl<CoreXy_b> h = p->getxyb(static_cast<int16_t>(i));
        CoreXybf* x = CoreProg::xybf(h);
        if (x == nullptr || x->rdpos < 0 || x->rdpos >= xycount[i] || x->output() == nullptr) return 0.0;
        // The read position lives in the buffer object and moves on with each successful read, so
        // repeated calls walk through the output in order.
        return x->output()[x->rdpos++];
      }
      case dc::kElemFade:
      case dc::kElemFadeRoom:
      case dc::kElemLeast:
      case dc::kElemMost:
      case dc::kElemLength: return ix != nullptr ? elget(code, ix->index, ix->sub) : 0.0;
      case dc::kPrmSwitch: return ix != nullptr ? prmsw(ix->index) : 0.0;
      case dc::kPrmLow:
      case dc::kPrmHigh:
      case dc::kPrmBarLow:
      case dc::kPrmBarHigh: {
        const double* f = ix != nullptr ? prmfld(code, ix->index) : nullptr;
        return f != nullptr ? *f : 0.0;
      }
      case dc::kCtlSlope: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix, true);
        if (!c.valid()) return 0.0;
        CoreLock g(c->lock.get());
        // This is the value ctlslp compares with the first slope entry to decide which way to
        // toggle.
        return c->slopein;
      }
      default: return 0.0;
    }
  });
}

// Fetches what getbd gives for kCtlNorm and kCtlShared with a single control lookup. Both outputs
// are zeroed first, so every early exit leaves defined values. During booting norm stays 0.0 but
// shared is still read.
void CorePrcs::ctlpair(CoreCidx* ix, double& norm, double& shared) noexcept {
  norm = 0.0;
  shared = 0.0;
  if (failed()) return;
  pf::guard("ctlpair", dc::kCtlNorm, 0, [&]() -> int {
    const bool booted = !booting();
    const CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
    if (!c.valid()) return 0;
    if (booted) {
      // The inner scope ends before lock2 is taken, so the two locks are not held together here,
      // and norm and shared may come from slightly different moments.
      CoreLock g(c->lock.get());
      norm = (c->value[c->cur] - c->min) * c->invrange;
    }
    CoreLock g(c->lock2.get());
    shared = c->aux;
    return 0;
  });
}

// Writes one double by code, with the same two stages as getbd. Here every code needs a program,
// even those that only touch cfg or evfcodes. A write to a code of the first switch is silently
// dropped while booting.
void CorePrcs::setbd(int32_t code, double value, CoreCidx* ix) noexcept {
  if (failed()) return;
  pf::guard("setbd", code, 0, [&]() -> int {
    const bool booted = !booting();
    CoreProg* p = prog.get();
    if (p == nullptr) return 0;
    if (booted) {
      switch (code) {
        case dc::kGainPadIn: p->gainpadin = value; return 0;
        case dc::kGainPadOut: p->gainpadout = value; return 0;
        case dc::kFeedback:
          p->feedbackfactor = value;
          // The stage flag must follow the factor: 0.5 turns it on, while zero or a negative value
          // turns it off.
          audio_.stages().feedbackon = value > 0.0 ? 1 : 0;
          return 0;
        case dc::kDryGain:
          p->gaindryfactor = value;
          // The flag depends on whether the dry gain variable is modulated, not on the value
          // written, and is refreshed on each write.
          audio_.stages().drybound = p->gaindryvar.valid() && p->gaindryvar->modulated != 0 ? 1 : 0;
          return 0;
        case dc::kLookahead: {
          const double t = std::trunc(value);
          // Truncation comes before the test, so 0.9 becomes 0 and is ignored like a negative
          // value, leaving the earlier lookahead in place. The cast then drops any part of a
          // sample, so getbd may report slightly less than was written.
          if (t > 0.0) aheadsmp = static_cast<int32_t>(pf::smp(t, samplerate));
          return 0;
        }
        case dc::kCtlNorm: {
          CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
          if (!c.valid()) return 0;
          const double before = normv(*c, c->cur);
          c->setnm(value, false);
          // The comparison is exact and uses the requested value. Writing the same value again
          // normally raises no flags, but a rounding difference from the min and invrange
          // arithmetic counts as a change.
          if (value != before) {
            ctlchanged.store(1);
            clipcell->store(0);
            progchanged.store(1);
          }
          return 0;
        }
        default: break;
      }
    }
    switch (code) {
      case dc::kLfoQuantize:
      case dc::kLfoPhase:
      case dc::kLfoSetMin:
      case dc::kLfoSetMax: {
        const int32_t i = pf::pick(ix, CoreProg::kLfos);
        if (i < 0) return 0;
        CoreHndl<CoreLfo_> l = p->getlfo(static_cast<int16_t>(i));
        if (!l.valid()) return 0;
        // The LFO is rebound while no block runs.
        pf::Both both(*this);
        if (code == dc::kLfoQuantize) {
          l->quantize = value;
        } else if (code == dc::kLfoPhase) {
          l->phasefactor = value;
        } else if (code == dc::kLfoSetMin) {
          l->minrate = value;
          // The bound just written wins and pushes the other, which keeps minrate at or below
          // maxrate. With 2 and 5 stored, setting the minimum to 8 makes both 8; below, setting
          // the maximum to 1 makes both 1.
          if (value > l->maxrate) l->maxrate = value;
        } else {
          l->maxrate = value;
          if (value < l->minrate) l->minrate = value;
        }
        // The reset follows the field writes and still runs under both, which is held until the
        // return.
        l->reset();
        return 0;
      }
      case dc::kDnmRange:
      case dc::kDnmGainPad: {
        // Pending values, applied by the module's edit command.
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (i < 0) return 0;
        CoreHndl<CoreDnm_> d = p->getdnm(static_cast<int16_t>(i));
        if (!d.valid()) return 0;
        if (code == dc::kDnmRange) d->setprl(value); else d->setpgo(value);
        return 0;
      }
      case dc::kCtlNormFirst:
      case dc::kCtlNormFirst2:
      case dc::kCtlNormPublish:
      case dc::kCtlNormSub: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix, code == dc::kCtlNormSub);
        if (!c.valid()) return 0;
        // The publish code skips the comparison below, so this path does not itself raise
        // ctlchanged or progchanged or clear clipcell.
        if (code == dc::kCtlNormPublish) {
          c->setnm(value, true);
          return 0;
        }
        const double before = normv(*c, c->cur);
        c->setnm(value, true);
        if (value != before) {
          ctlchanged.store(1);
          clipcell->store(0);
          progchanged.store(1);
        }
        return 0;
      }
      case dc::kCtlValue:
      case dc::kCtlValueFirst:
      case dc::kCtlRawEnable:
      case dc::kCtlRawEnableFirst: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0;
        // The offset is used as two flag bits, so the four codes must keep consecutive numbers in
        // this order: bit 0 marks the first-slot forms and bit 1 the raw-enable forms. Renumbering
        // them would silently change what setrw is told.
        const int32_t k = code - dc::kCtlValue;
        c->setrw(value, (k & 2) != 0, (k & 1) != 0, false);
        return 0;
      }
      case dc::kCtlShared: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0;
        CoreLock g(c->lock2.get());
        c->aux = value;
        return 0;
      }
      case dc::kResize: cfg.RESIZEVALUE = value; return 0;
      case dc::kEvfSetValue:
      case dc::kEvfValue: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        if (i >= 0) (code == dc::kEvfSetValue ? evfcodes[i].setvalue : evfcodes[i].value) = value;
        return 0;
      }
      case dc::kElemFade:
      case dc::kElemLength: {
        // Element indices are 16-bit values; one past that selects nothing.
        if (ix == nullptr || ix->index < 0 || ix->index > INT16_MAX) return 0;
        const auto unit = static_cast<int16_t>(ix->index);
        if (code == dc::kElemFade) sulim(unit, value);
        else if ((ix->sub == 0 || ix->sub == 1) && !std::isnan(value))
          sulen(unit, static_cast<int16_t>(ix->sub), std::clamp(value, -2147483648.0, 2147483647.0));
        return 0;
      }
      case dc::kPrmLow:
      case dc::kPrmHigh:
      case dc::kPrmBarLow:
      case dc::kPrmBarHigh:
        // prmfld gives null for a bad index or an absent PRM, and the write is then dropped.
        if (double* f = ix != nullptr ? prmfld(code, ix->index) : nullptr) *f = value;
        return 0;
      case dc::kCtlSlope:
      case dc::kCtlFirstNorm:
      case dc::kCtlDisplay: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix, code == dc::kCtlSlope);
        if (!c.valid()) return 0;
        // Each of the three helpers takes the control's lock itself, so none is held at the call.
        // The value given to ctlslp matters only when the toggle lands on 1.0: with slope values 0
        // and 1 and the control on 0, a value of 0.7 makes it go to 0.7 instead of 1.
        if (code == dc::kCtlSlope) ctlslp(*c, value);
        else if (code == dc::kCtlFirstNorm) ctlfst(*c, value);
        else ctldsp(*c, value);
        return 0;
      }
      case dc::kEnvLevel:
      case dc::kEnvLevelFactor:
      case dc::kEnvTimeFactor: {
        // Pending values of the edit copy, applied by the module's edit command.
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        if (!e.valid()) return 0;
        // getbd reads settings() rather than edit, so these writes may not show there until the
        // edit command has run. A level without a valid stage is dropped, while the factors need
        // none.
        if (code == dc::kEnvLevelFactor) e->edit.lfactor = value;
        else if (code == dc::kEnvTimeFactor) e->edit.tfactor = value;
        else if (stage >= 0) e->edit.levels[stage] = value;
        return 0;
      }
      default: return 0;
    }
  });
}
