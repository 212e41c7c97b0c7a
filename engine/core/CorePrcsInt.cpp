// Int settings of an engine instance: the int switch pair, the worker-mode
// decision, the rate-conversion request and the application of MIDI learn
// results to the controls.
//
// A code that reads a call index is given the zero answer, and changes
// nothing, when the index is null or outside its table. Each switch catches
// what its codes throw (logged, zero answer).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

using namespace prcscode::int_;

namespace pf = prcsframe;

namespace {

// control: the control an index selects (above 127 read as unsigned: 0);
// null without an index or a program.
CoreCntl* control(CoreHndl<CoreProg>& prog, const CoreCidx* ix) noexcept {
  if (ix == nullptr || !prog.valid()) return nullptr;
  const uint32_t n = static_cast<uint32_t>(ix->index);
  return prog->controls[n > 127u ? 0u : n].get();
}

// bytes: a pool's byte count as an int answer, held to the int range.
int bytes(int64_t n) noexcept { return static_cast<int>(std::clamp<int64_t>(n, 0, INT32_MAX)); }

}  // namespace

int CorePrcs::getbi(int32_t code, CoreCidx* ix) noexcept {
  if (failed_) return 0;
  try {
    switch (code) {
      case kRate: return samplerate;
      case kSlot: return cfg.OPTIMISTICLOADFEEDBACK ? reqslot : curslot.load();
      case kWorkBuffer: return cfg.WORKBUFFER;
      case kHostBlock: return hostblock;
      case kPoolAlloc: return pool.valid() ? bytes(pool->allocated()) : 0;
      case kPoolPeak: return pool.valid() ? bytes(pool->peak()) : 0;
      case kBootStep: return bootstep;
      case kMeasure: {
        if (ix == nullptr || ix->index < 0 || ix->index > 1) return 0;
        const int i = ix->index;
        // Never waits: a busy processing lock answers the last scaled value.
        if (donelock->tryac()) {
          measlock.acqre();
          measured[i] = static_cast<int32_t>(static_cast<int64_t>(audio_.loadval(i) * 100.0 * samplerate));
          measlock.relse();
          donelock->relse();
        }
        measlock.acqre();
        const int32_t v = measured[i];
        measlock.relse();
        return static_cast<int16_t>(v);
      }
      case kMidiStatus:
      case kMidiCtrl:
      case kMidiChan:
      case kMidiValue: {
        // The values 16-bit set 180 copied from the slot it selected.
        return midisel[code == kMidiStatus ? 0 : code == kMidiCtrl ? 1 : code == kMidiChan ? 2 : 3];
      }
      case kListCount: return listcount;
      case kShrpAlloc:
        // The shared resource pool's memory pool is fixed when the pool is made.
        return respool.valid() && respool->pool.valid() ? bytes(respool->pool->allocated()) : 0;
      case kHostBuffer: return hostdim;
      case kBaseBlock: return baseblock;
      case kAutoHostBlock: return autohostblock;
      case kGuiRefresh: return prog.valid() && prog->forceguirefresh.load() != 0 ? curslot.load() : -1;
      case kMergeSkins: return mergeskins;
      case kPresets: return presetcount;
      case kDefaultMod: return cfg.DEFAULTMODIFIER;
      case kZoomMod: return cfg.ZOOMMODIFIER;
      case kBootState: return booting() ? -2 : bootstate;
      case kRacks: return cfg.VORSEKRACKS;
      case kPid: return static_cast<int>(plat::processId());
      case kFirstChannel: return cfg.VORSEKFIRSTCHANNEL - 1;
      case kLastChannel: return cfg.VORSEKLASTCHANNEL - 1;
      case kAqPeriod: return cfg.DLAQPERIOD;
      case kAqTime: return cfg.DLAQTIME;
      case kDlThreshold: return cfg.DLTHRESHOLD;
      case kDlWindow: return cfg.DLWINDOW;
      case kChunkType: return cfg.CHUNKTYPE;
      case kDiscPeriod: return cfg.T4DISCOVERYPERIOD;
      case kDiscReplication: return cfg.T4DISCOVERYREPLICATION;
      case kPresetsMenu: return cfg.PRESETSMENUTYPE;
      case kRateConvType: return cfg.DYNAMICRATECONVERSIONTYPE;
      case kBpmFactor: return cfg.NUMERICINPUTBPMFACTOR;
      case kTrueBypassWw: return cfg.TRUEBYPASSWW;
      case kSliderMode: return cfg.SLIDERMODE;
      case kArmedExtra: return armedextra;
      case kEvfCounter:
      case kEvfCounter2:
      case kEvfCounter3: {
        CoreEvfm* e = pf::evf(*this, ix);
        return e == nullptr ? 0 : e->counter(code == kEvfCounter ? 0 : code == kEvfCounter2 ? 1 : 2);
      }
      case kRefreshNumeric: return cfg.REFRESHNUMERIC;
      case kEvfInt: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        return i < 0 ? 0 : evfcodes[i].intvalue;
      }
      case kNextSlot:
        // No category filter.
        if (ix == nullptr || !plib.valid()) return 0;
        return plib->setsl(ix->index, static_cast<int16_t>(ix->sub), nullptr, 1);
      case kScopeDrain: {
        // The scope ring's values move into its batch, which get 602 reads.
        // One try at the program holder's lock: nothing while a load runs.
        CoreSema* const ld = pf::loadlock(*this);
        if (ld != nullptr && !ld->tryac()) return 0;
        const CoreLock load(ld, 0, CoreLock::adopted);
        CoreEvfm* e = pf::evf(*this, ix);
        if (e == nullptr || !e->scope().valid()) return 0;
        const int32_t i = ix->index;
        scopecount[i] = e->scope()->drain(0);
        scoperead[i] = 0;
        return scopecount[i];
      }
      case kNextFiltered: {
        if (ix == nullptr || !plib.valid()) return 0;
        const CoreStrg filter[3] = {plib->fltxt(0), plib->fltxt(1), plib->fltxt(2)};
        return plib->setsl(ix->index, static_cast<int16_t>(ix->sub), filter, plib->fdept() + 1);
      }
      case kCategories: return catct(plib.valid() ? plib->fdept() : 0, true);
      case kCategoriesTop: return catct(0, false);
      case kCategoryStep: return ix == nullptr ? 0 : catst(ix->index);
      case kTreeCount: return plib.valid() ? plib->trcnt() : 0;
      case kPresetTreeCount: return presets.valid() ? presets->trcnt() : 0;
      case kDataFolders: return cfg.ndpth();
      case kPresetByName: return presets.valid() ? presets->fndlk(presetname, true) : -1;
      case kMonitorMode: return monitormode;
      case kCtlTable1:
      case kCtlTable2: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0;
        CoreLock g(c->lock.get());
        const bool first = code == kCtlTable1;
        if (c->hasenable == 0 || (first ? c->hasmenu : c->hasbitmap) == 0) return -1;
        return first ? c->menu : c->bitmap;
      }
      case kXyFirst:
      case kXyTake: {
        const int32_t i = pf::pick(ix, CoreProg::kXybufs);
        if (i < 0 || !prog.valid()) return 0;
        const CoreHndl<CoreXy_b> h = prog->getxyb(static_cast<int16_t>(i));
        CoreXybf* x = CoreProg::xybf(h);
        if (x == nullptr) return 0;
        if (code == kXyFirst) return x->first();
        xycount[i] = x->take_();
        return xycount[i];
      }
      default: return 0;
    }
  } catch (...) {
    logerr(CoreStrg("getbi: code ") + CoreStrg(static_cast<int>(code)) + CoreStrg(" failed"), 2);
    return 0;
  }
}

void CorePrcs::setbi(int32_t code, int value, CoreCidx* ix) noexcept {
  if (failed_) return;
  try {
    const bool booted = !booting();
    switch (code) {
      case kRate: hostrt(value); return;
      case kSlot: curslot = value; return;
      case kHostBlock:
        if (booted && value != decblock) {
          lckpd();
          decblock = value;
          wrkmd();
          ulkpd();
        }
        hostblock = value;
        return;
      case kWheelStep: {
        // The control 32-bit set 83 touched moves by value x value steps,
        // down for a value of 0 or less, held to 0..1.
        const CoreCidx at{touchedctl, 0};
        CoreCntl* c = control(prog, &at);
        if (c == nullptr) return;
        const double n = c->nrmlz(false);
        double step = 0.0;
        {
          CoreLock g(*c->lock);
          step = c->step;
        }
        const double m = static_cast<double>(value) * static_cast<double>(value) * step;
        c->setnm(value <= 0 ? std::max(0.0, n - m) : std::min(1.0, n + m), false);
        return;
      }
      case kStep: {
        CoreCntl* c = control(prog, ix);
        if (c == nullptr || value == 0) return;
        c->lock->acqre();
        c->step = 1.0 / value;
        c->lock->relse();
        return;
      }
      case kMidiEvent: {
        if (!booted || !midi.valid() || ix == nullptr) return;
        if (cfg.MIDICHANNEL >= 0 && cfg.MIDICHANNEL != ix->sub) return;
        midap(midi->addwd(ix->index, value));
        return;
      }
      case kKeyItem: {
        if (!kidx.valid() || ix == nullptr) return;
        // A negative item would be written before the item table.
        if (value < 0 || !kidx->setit(value, ix->index, ix->sub))
          logerr(CoreStrg("setbi 287: key item refused: ") + CoreStrg(value), 2);
        return;
      }
      case kHostBuffer: {
        if (!booted || cfg.PARTITIONEDLATENCY) return;
        const int32_t old = hostdim > 0 ? hostdim : baseblock;
        const int32_t size = value > 0 ? value : old;
        if (size == hostdim) return;
        hostdim = size;
        nothreads = static_cast<uint8_t>(size >= cfg.DISABLETHREADSIFBELOW || cfg.DISABLETHREADSIFBELOW < 0);
        if (cfg.ZEROLATENCY) {
          logmsg(CoreStrg("beanhostbuffer *hostdim: ") + CoreStrg(static_cast<int>(size)), 0, 3);
          // The compensation block follows the host buffer.
          pf::Both both(*this);
          replan(cfg.OTIMED);
        }
        return;
      }
      case kBootState:
        if (booted) bootstate = value;
        return;
      case kChunkPacking: chunkpacking = value; return;
      case kLibInt:
      case kPresetInt:
        if (ix == nullptr) return;
        setli(code == kLibInt ? 0 : 1, ix->index, value);
        return;
      case kArmedExtra: armedextra = value; return;
      case kEvfInt: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        if (i >= 0) evfcodes[i].intvalue = value;
        return;
      }
      case kEvfFeed:
      case kEvfPad: {
        CoreEvfm* e = pf::evf(*this, ix);
        // A negative count moves samples between the follower's counters.
        if (e == nullptr) return;
        lckpd();
        e->synch(value, code == kEvfPad);
        ulkpd();
        return;
      }
      case kSync:
        synccell->store(value);
        syncflag = 1;
        return;
      case kGuiUpdate: updgu(value); return;
      case kSelect: selpr(value, false, false, false, false, true); return;
      case kEngineRate: {
        // Ignored until bool get 531 took the snapshot of the last request.
        if (ratelistused != 0) return;
        engrt(value, 0);
        const int32_t t = cfg.DYNAMICRATECONVERSIONTYPE;
        if (cfg.DYNAMICRATECONVERSION && t >= 2 && t <= 4 && curslot != 0 && value != loadrate &&
            value != prograte && rcrequest == 0)
          rcrequest = ratels(value) ? 1 : 0;
        return;
      }
      default: return;
    }
  } catch (...) {
    logerr(CoreStrg("setbi: code ") + CoreStrg(static_cast<int>(code)) + CoreStrg(" failed"), 2);
  }
}

void CorePrcs::midap(const CoreMidi::Outs& outs) noexcept {
  if (!prog.valid() || booting()) return;
  for (int32_t i = 0; i < CoreMidi::kSlots; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The newest value of a slot waits here while its control is busy.
    if (outs[k].changed) {
      midipend[k] = outs[k].value;
      midiwait[k] = 1;
    }
    if (midiwait[k] == 0) continue;
    CoreCntl* c = prog->controls[i].get();
    if (c == nullptr) {
      midiwait[k] = 0;
      continue;
    }
    // The host's event call runs on the audio thread: one attempt at the
    // control's lock; a control another thread holds gets the value at the
    // next event call.
    const double v = midipend[k];
    double before = 0.0;
    if (!c->trynm(v, true, before)) continue;
    midiwait[k] = 0;
    if (before != v) {
      ctlchanged = 1;
      clipcell->store(0);
    }
  }
}

void CorePrcs::wrkmd() noexcept {
  const bool threads = cfg.THREADS > 0;
  if (forcedthread) {
    workermode = threads ? 1 : 0;
  } else if (threads) {
    const int32_t block = cfg.AUTOTHREAD ? decblock : cfg.THREADSMINDIM;
    workermode = block < baseblock ? 1 : 0;
  }
  blocksize = workermode ? sizes.dspbf : baseblock;
}

bool CorePrcs::ratels(int32_t rate) noexcept {
  if (!rateplans.valid()) return false;
  const CoreStrg key(static_cast<int>(rate));
  CoreList<CoreStrg>& rates = rateplans->rates();
  for (int32_t i = 0, n = rates.count(); i < n; ++i) {
    const CoreStrg* r = rates.at(i);
    if (r != nullptr && *r == key) return true;
  }
  return false;
}

void CorePrcs::rcreq() noexcept {
  const bool request = cfg.DYNAMICRATECONVERSION && curslot != 0 && !noconversion && samplerate != loadrate &&
                       samplerate != prograte && ratels(samplerate);
  rcrequest = request ? 1 : 0;
}

void CorePrcs::setrc(int32_t value) noexcept {
  if (value >= 0) cfg.RATECONVERSION = value;
  if (prog.valid()) prog->rateconversion = cfg.RATECONVERSION;
}

int32_t CorePrcs::dspcd(int16_t code) noexcept {
  // {page code, answer}; any other page code answers -1.
  struct PageCode {
    int16_t page;
    int32_t answer;
  };
  static constexpr PageCode kPages[] = {{0, -2}, {2, 0}, {3, 1}, {4, 2}};
  for (const PageCode& p : kPages)
    if (p.page == code) return p.answer;
  return -1;
}
