// Text codes of the program, its modulation modules, its user parameters and
// its controls. An index naming no module gives the empty text or does
// nothing. Texts are copied in and out under the instance's text lock, held
// only for the copy; sets that rebind what the control step runs (the source
// texts of bound variables, the LFO reset) also hold both instance locks.
#include <algorithm>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/documents/Levels.h"
#include "engine/core/PrcsFrame.h"
#include "engine/modulation/CoreDnm_.h"
#include "engine/modulation/CoreEnv_.h"
#include "engine/modulation/CoreEvfm.h"
#include "engine/modulation/CoreFun_.h"
#include "engine/modulation/CoreLfo_.h"
#include "engine/program/CorePrm_.h"
#include "engine/runtime/CoreLock.h"

namespace pf = prcsframe;
namespace tc = prcscode::txt;

namespace {

// Control codes whose mode selects a PRM read it only in 0..15.
bool prmmode(int16_t mode) { return mode >= 0 && mode < CoreProg::kPrms; }

// dnmsource: the source text a dynamics code reads and writes: 1 the
// input, 0 the threshold, 2 the ratio.
int32_t dnmsource(int32_t code) {
  return code == tc::kDnmInputSource ? 1 : code == tc::kDnmThresholdSource ? 0 : 2;
}

// evfsource: the follower source text a follower code reads and writes:
// 116 attack, 119 release, 252 and 253 the second attack and release, 261
// the filter.
int32_t evfsource(int32_t code) {
  switch (code) {
    case tc::kEvfAttackSource: return CoreEvfm::kAttackText;
    case tc::kEvfReleaseSource: return CoreEvfm::kReleaseText;
    case tc::kEvfAttack2Source: return CoreEvfm::kAttack2Text;
    case tc::kEvfRelease2Source: return CoreEvfm::kRelease2Text;
    default: return CoreEvfm::kFilterText;
  }
}

}  // namespace

CoreStrg CorePrcs::pdisp(int32_t index, bool numbers) {
  CoreCidx ix{index, 0};
  CoreHndl<CoreCntl> c = pf::ctl(*this, &ix);
  if (!c.valid()) return CoreStrg("");
  CoreStrg prefix(""), suffix("");
  const int16_t mode = c->getmd();
  double value = 0.0;
  if ((static_cast<uint16_t>(mode) & 0x8000u) != 0) {
    if (c->hasnum != 0) {
      value = c->getdv();
    } else {
      {
        CoreLock g(c->lock.get());
        value = (c->value[c->cur] - c->min) * c->invrange;
      }
      // The controls in dB are the program's gains, which play twice their
      // normalised value (0.5 is unity): shown in dB as the panel shows them,
      // the unit right after the number (six characters and two fit a
      // host's eight) unless only the number is asked for.
      if (txcpy(c->unit) == CoreStrg("dB")) return numbers ? dbtext(2.0 * value) : dbtext(2.0 * value) + CoreStrg("dB");
    }
  } else if (prmmode(mode) && prog->prms[mode].valid()) {
    CorePrm_& p = *prog->prms[mode];
    prefix = txcpy(p.preunit);
    suffix = txcpy(p.postunit);
    if (c->hasnum != 0) {
      value = c->getdv();
    } else {
      p.evalu();
      value = p.barvl(true);
    }
  } else {
    return CoreStrg("");
  }
  if (numbers) {
    prefix = CoreStrg("");
    suffix = CoreStrg("");
  }
  return prefix + CoreStrg(value) + suffix;
}

bool CorePrcs::gettp(int32_t code, CoreCidx* ix, CoreStrg& out) {
  CoreProg* p = prog.get();
  if (p == nullptr) return false;
  const bool booted = !booting();
  auto copy = [&](const CoreStrg& s) {
    out = txcpy(s);
    return true;
  };
  auto none = [&]() {
    out = CoreStrg("");
    return true;
  };
  // Module texts and variable sources are rewritten by set-ups and rebinds
  // under both locks; they are read under them too.
  auto held = [&](const CoreStrg& s) {
    pf::Both both(*this);
    return copy(s);
  };
  auto varsrc = [&](const CoreHndl<CoreMvar>& v) { return v.valid() ? held(v->source) : none(); };
  switch (code) {
    case tc::kProgramDocument: {
      CoreStrg text("");
      {
        pf::Both both(*this);
        savpr();
        if (progdoc.valid()) text = progdoc->totxt(false, false);
      }
      out = text.tagged() ? text : CoreStrg("");
      return true;
    }
    case tc::kSourceName: {
      if (ix == nullptr || !p->sources.valid()) return none();
      const int64_t n = int64_t{ix->index} + 1;
      if (n < 0 || n >= p->sources->count()) return none();
      CoreHndl<CoreMslt> slot = p->sources->slotn(static_cast<int32_t>(n));
      if (!slot.valid()) return none();
      out = slot->dname();
      return true;
    }
    case tc::kEvfAttackSource:
    case tc::kEvfReleaseSource:
    case tc::kEvfAttack2Source:
    case tc::kEvfRelease2Source:
    case tc::kEvfFilterSource: {
      CoreEvfm* e = pf::evf(*this, ix);
      if (e == nullptr) return none();
      if (code == tc::kEvfAttack2Source || code == tc::kEvfRelease2Source || code == tc::kEvfFilterSource)
        return held(e->stored(evfsource(code)));
      const CoreHndl<CoreMvar>& v = e->timevar(code == tc::kEvfAttackSource ? 0 : 1);
      if (!v.valid()) return none();
      pf::Both both(*this);
      CoreLock g(routing.tlock);
      out = v->text_();
      return true;
    }
    case tc::kEnvActivationSource:
    case tc::kEnvDeactivationSource:
    case tc::kEnvLevelSource:
    case tc::kEnvSignalSource: {
      CoreHndl<CoreEnv_> e = pf::env(*this, ix);
      if (!e.valid()) return none();
      return varsrc(e->getvr(code - tc::kEnvActivationSource));
    }
    case tc::kFeedbackSource: return booted ? copy(p->feedbacksource) : none();
    case tc::kGainDrySource: return booted ? copy(p->gaindrysource) : none();
    case tc::kLookaheadSource: return booted ? copy(p->lookaheadsource) : none();
    case tc::kProgName: return copy(p->name);
    case tc::kProgDesc: return copy(p->description);
    case tc::kProgVendor: return copy(p->vendor);
    case tc::kLibraryStatus: {
      const int32_t i = pf::pick(ix, 3);
      return i < 0 ? none() : copy(p->category[i]);
    }
    case tc::kLfoRateSource:
    case tc::kLfoShape:
    case tc::kLfoPhaseSource: {
      const int32_t i = pf::pick(ix, CoreProg::kLfos);
      if (i < 0 || !p->lfos[i].valid()) return none();
      CoreLfo_& l = *p->lfos[i];
      return copy(code == tc::kLfoRateSource ? l.ratesrc : code == tc::kLfoShape ? l.shapename : l.phasesrc);
    }
    case tc::kFunName:
    case tc::kFunSourceA:
    case tc::kFunSourceB: {
      const int32_t i = pf::pick(ix, CoreProg::kFuns);
      if (i < 0 || !p->funs[i].valid()) return none();
      CoreFun_& f = *p->funs[i];
      if (code == tc::kFunName) return copy(f.fname);
      return varsrc(code == tc::kFunSourceA ? f.ina : f.inb);
    }
    case tc::kDnmInputSource:
    case tc::kDnmThresholdSource:
    case tc::kDnmRatioSource: {
      const int32_t i = pf::pick(ix, CoreProg::kDnms);
      if (i < 0 || !p->dnms[i].valid()) return none();
      pf::Both both(*this);
      CoreLock g(routing.tlock);
      out = p->dnms[i]->text_(dnmsource(code));
      return true;
    }
    case tc::kPrmKey:
    case tc::kPrmName:
    case tc::kPrmPrefix:
    case tc::kPrmSuffix:
    case tc::kPrmUnit:
    case tc::kPrmFunction:
    case tc::kPrmSourceA:
    case tc::kPrmSourceB: {
      const int32_t i = pf::pick(ix, CoreProg::kPrms);
      if (i < 0 || !p->prms[i].valid()) return none();
      CorePrm_& m = *p->prms[i];
      switch (code) {
        case tc::kPrmKey: return copy(m.prelabel);
        case tc::kPrmName: return copy(m.label);
        case tc::kPrmPrefix: return copy(m.preunit);
        case tc::kPrmSuffix: return copy(m.postunit);
        case tc::kPrmUnit: return copy(m.unit);
        case tc::kPrmFunction: return copy(m.funname);
        default: return varsrc(code == tc::kPrmSourceA ? m.avar : m.bvar);
      }
    }
    case tc::kCtlOwnLabel:
    case tc::kCtlOwnUnit:
    case tc::kCtlLabel:
    case tc::kCtlUnit: {
      if ((code == tc::kCtlOwnLabel || code == tc::kCtlOwnUnit) && !booted) return none();
      CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
      if (!c.valid()) return none();
      const bool label = code == tc::kCtlOwnLabel || code == tc::kCtlLabel;
      if (code == tc::kCtlLabel || code == tc::kCtlUnit) {
        const int16_t mode = c->getmd();
        if ((static_cast<uint16_t>(mode) & 0x8000u) == 0) {
          if (!prmmode(mode) || !p->prms[mode].valid()) return none();
          // Copied under the parameter's lock: a state restore rewrites
          // these texts on another thread.
          return copy(label ? p->prms[mode]->getlb() : p->prms[mode]->getun());
        }
      }
      return copy(label ? c->label : c->unit);
    }
    case tc::kCtlDisplay:
    case tc::kCtlNumber:
      out = pdisp(ix == nullptr ? 0 : ix->index, code == tc::kCtlNumber);
      return true;
    default: return false;
  }
}

bool CorePrcs::settp(int32_t code, const CoreStrg& text, CoreCidx* ix) {
  CoreProg* p = prog.get();
  if (p == nullptr) return false;
  const bool booted = !booting();
  // copyin: the text into `dst` under the text lock (the caller holds both
  // locks); store: the same, taking both locks around it.
  auto copyin = [&](CoreStrg& dst) {
    txput(dst, text);
    return true;
  };
  auto store = [&](CoreStrg& dst) {
    pf::Both both(*this);
    return copyin(dst);
  };
  // bindvar: stores the source text and rebinds the variable to the stored
  // text under both locks (and `inner` inside them, when given).
  auto bindvar = [&](CoreStrg* dst, const CoreHndl<CoreMvar>& v, double lo, double hi, CoreSema* inner = nullptr) {
    pf::Both both(*this);
    CoreLock in(inner);
    CoreStrg src(text);
    if (dst != nullptr) {
      txput(*dst, src);
      src = txcpy(*dst);
    }
    if (v.valid()) v->setsr(src, lo, hi);
    return true;
  };
  // choose: the function of a FUN or PRM by name: the row-1 entry of the
  // shape library with that name (its first entry when none has it); the
  // function name becomes the entry's own name.
  auto choose = [&](const CoreHndl<CoreShlb>& lib, CoreHndl<CoreNent>& fn, CoreStrg& name, CoreSema* inner = nullptr) {
    if (!lib.valid()) return true;
    CoreHndl<CoreNent> entry = lib->find_(1, text);
    if (!entry.valid()) return true;
    pf::Both both(*this);
    CoreLock in(inner);
    fn = entry;
    txput(name, entry->name);
    return true;
  };
  switch (code) {
    case tc::kFeedbackSource: return booted ? bindvar(&p->feedbacksource, p->feedbackvar, 0.0, 1.0) : true;
    case tc::kGainDrySource: return booted ? bindvar(&p->gaindrysource, p->gaindryvar, 0.0, 1.0) : true;
    case tc::kLookaheadSource: return booted ? bindvar(&p->lookaheadsource, p->lookaheadvar, 0.0, 1.0) : true;
    case tc::kProgName: {
      if (!booted) return true;
      pf::Both both(*this);
      copyin(p->name);
      p->nameset = 1;
      return true;
    }
    case tc::kProgDesc: return booted ? store(p->description) : true;
    case tc::kLibraryStatus: {
      const int32_t i = pf::pick(ix, 3);
      return i < 0 ? true : store(p->category[i]);
    }
    case tc::kLfoShape:
    case tc::kLfoPhaseSource:
    case tc::kLfoRateSourceSet: {
      const int32_t i = pf::pick(ix, CoreProg::kLfos);
      if (i < 0 || !p->lfos[i].valid()) return true;
      pf::Both both(*this);
      CoreLfo_& l = *p->lfos[i];
      copyin(code == tc::kLfoShape ? l.shapename : code == tc::kLfoPhaseSource ? l.phasesrc : l.ratesrc);
      l.reset();
      return true;
    }
    case tc::kFunName: {
      const int32_t i = pf::pick(ix, CoreProg::kFuns);
      if (i < 0 || !p->funs[i].valid()) return true;
      CoreFun_& f = *p->funs[i];
      return choose(f.library, f.function, f.fname);
    }
    case tc::kEvfAttackSource:
    case tc::kEvfReleaseSource:
    case tc::kEvfAttack2Source:
    case tc::kEvfRelease2Source:
    case tc::kEvfFilterSource: {
      CoreEvfm* e = pf::evf(*this, ix);
      if (e == nullptr) return true;
      return store(e->stored(evfsource(code)));
    }
    case tc::kEnvActivationSource:
    case tc::kEnvDeactivationSource:
    case tc::kEnvLevelSource:
    case tc::kEnvSignalSource: {
      CoreHndl<CoreEnv_> e = pf::env(*this, ix);
      if (!e.valid()) return true;
      CoreEnv_::Setup& s = e->edit;
      return store(code == tc::kEnvActivationSource     ? s.activ
                   : code == tc::kEnvDeactivationSource ? s.deactiv
                   : code == tc::kEnvLevelSource        ? s.lsource
                                                        : s.tsource);
    }
    case tc::kFunBindA:
    case tc::kFunBindB: {
      const int32_t i = pf::pick(ix, CoreProg::kFuns);
      if (i < 0 || !p->funs[i].valid()) return true;
      return bindvar(nullptr, code == tc::kFunBindA ? p->funs[i]->ina : p->funs[i]->inb, -1.0, 1.0);
    }
    case tc::kDnmInputSource:
    case tc::kDnmThresholdSource:
    case tc::kDnmRatioSource: {
      const int32_t i = pf::pick(ix, CoreProg::kDnms);
      if (i < 0 || !p->dnms[i].valid()) return true;
      pf::Both both(*this);
      CoreLock g(routing.tlock);
      p->dnms[i]->settx(dnmsource(code), text);
      return true;
    }
    case tc::kPrmKey:
    case tc::kPrmName:
    case tc::kPrmPrefix:
    case tc::kPrmSuffix:
    case tc::kPrmUnit:
    case tc::kPrmFunction:
    case tc::kPrmSourceA:
    case tc::kPrmSourceB: {
      const int32_t i = pf::pick(ix, CoreProg::kPrms);
      if (i < 0 || !p->prms[i].valid()) return true;
      CorePrm_& m = *p->prms[i];
      // The operator and the operands change under the PRM table's lock as
      // well: the evaluations on command hold only that one.
      switch (code) {
        case tc::kPrmFunction: return choose(m.shapes, m.op, m.funname, &prmlock);
        case tc::kPrmKey:
          store(m.prelabel);
          prmrf();
          return true;
        case tc::kPrmName: return store(m.label);
        case tc::kPrmPrefix: return store(m.preunit);
        case tc::kPrmSuffix: return store(m.postunit);
        case tc::kPrmUnit: return store(m.unit);
        default: return bindvar(nullptr, code == tc::kPrmSourceA ? m.avar : m.bvar, -1.0, 1.0, &prmlock);
      }
    }
    default: return false;
  }
}
