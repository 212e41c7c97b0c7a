// The bool switch pair of an engine instance.
#include "engine/core/PrcsFrame.h"
#include "engine/core/PrcsCodes.h"
#include "engine/program/CorePrm_.h"

namespace pf = prcsframe;
namespace bc = prcscode::bln;

namespace {

// The get codes that answer one configuration flag, in any state.
struct CfgFlag {
  int32_t code;
  uint8_t PrcsConfig::*flag;
};
// No set case in setbb names one of these codes, so a bool set of any of them falls to the default
// there and changes nothing. A flag that should become writable needs a case of its own in setbb.
constexpr CfgFlag kCfgFlags[] = {
    {bc::kUp, &PrcsConfig::UP},
    {bc::kLegacyStereoChannel, &PrcsConfig::LEGACYSTEREOCHANNEL},
    {bc::kMenuFromDoc, &PrcsConfig::COREH},
    {bc::kNoBypass, &PrcsConfig::NOBYPASS},
    {bc::kForceInternal, &PrcsConfig::FORCEINTERNAL},
    {bc::kGhost, &PrcsConfig::GHOST},
    {bc::kSyncOffset, &PrcsConfig::SYNCOFFSET},
    {bc::kZeroLatency, &PrcsConfig::ZEROLATENCY},
    {bc::kAutoHostBuffer, &PrcsConfig::AUTOHOSTBUFFER},
    {bc::kLazyLoading, &PrcsConfig::LAZYLOADING},
    {bc::kTrueDummy, &PrcsConfig::TRUEDUMMY},
    {bc::kParamEvents, &PrcsConfig::MVCPARAMETERS},
    {bc::kLazyScanMenu, &PrcsConfig::LAZYSCANMENU},
    {bc::kBrowser, &PrcsConfig::BROWSER},
    {bc::kSettings, &PrcsConfig::SETTINGS},
    {bc::kDisableLedSpeed, &PrcsConfig::DISABLELEDSPEED},
    {bc::kExtPresetDisable, &PrcsConfig::EXTPRESETDISABLE},
    {bc::kRemoteClient, &PrcsConfig::VORSEKCLIENT},
    {bc::kRemoteServer, &PrcsConfig::VORSEKSERVER},
    {bc::kRemoteBanks, &PrcsConfig::VORSEKBANKS},
    {bc::kEventRound, &PrcsConfig::ROUNDSEQUENCE},
    {bc::kRemoteBackupAddress, &PrcsConfig::L9WVOSHSBACKUPADDRESS},
    {bc::kEditVdsp, &PrcsConfig::EDITVDSP},
    {bc::kLazyLoadControl, &PrcsConfig::LAZYLOADCONTROL},
    {bc::kManualPriority, &PrcsConfig::MANUALPRIORITY},
    {bc::kDisableBitmapPriority, &PrcsConfig::DISABLEBITMAPPRIORITY},
    {bc::kDisableButtonPriority, &PrcsConfig::DISABLEBUTTONPRIORITY},
    {bc::kAltShortcut, &PrcsConfig::ENABLEALTSHORTCUT},
    {bc::kReopenLoad, &PrcsConfig::CHUNKADDONSETUP},
    {bc::kColumnMode, &PrcsConfig::COLUMNMODE},
    {bc::kCarbonCopy, &PrcsConfig::CARBONCOPY},
    {bc::kRequestGate, &PrcsConfig::DYNAMICCHANFUN},
    {bc::kFixAllExtension, &PrcsConfig::FIXALLEXTENSION},
};

// isconst: the is-constant flag of a module's input variable.
bool isconst(const CoreHndl<CoreMvar>& v) { return v.valid() && v->isconst != 0; }

// take: reads a one-shot flag and clears it.
bool take(std::atomic<uint8_t>& f) noexcept { return f.exchange(0) != 0; }

}  // namespace

// The get codes that answer one instance flag, in any state; `set` marks
// the flags a bool set of the same code writes.
CorePrcs::Flag CorePrcs::instflag(int32_t code, bool set) noexcept {
  struct InstFlag {
    int32_t code;
    Flag flag;
    bool set;
  };
  // kLatched is marked false although setbb accepts it: a set through this table would let a false
  // value clear the flag, while its own case there only raises it.
  static constexpr InstFlag kInstFlags[] = {
      {bc::kElementFlag, &CorePrcs::elemflag, false},
      {bc::kLastBoot, &CorePrcs::lastboot, false},
      {bc::kTouchCopy, &CorePrcs::touchcopy, false},
      {bc::kFourChannelEngine, &CorePrcs::fourchannel, false},
      {bc::kMuteOnFailedLoad, &CorePrcs::mutefail, false},
      {bc::kFromDefinition, &CorePrcs::fromdef, true},
      {bc::kPluginProgram, &CorePrcs::pluginprogram, false},
      {bc::kRebuildPending, &CorePrcs::rebuildpending, true},
      {bc::kSlave, &CorePrcs::slave, true},
      {bc::kKeepHostRate, &CorePrcs::keephostrate, false},
      {bc::kLatched, &CorePrcs::latched, false},
      {bc::kRoutingLoaded, &CorePrcs::routingloaded, true},
      {bc::kChunkNamesProgram, &CorePrcs::chunknamesprogram, true},
      {bc::kSkinScaled, &CorePrcs::skinscaled, true},
      {bc::kStoredFlag, &CorePrcs::storedflag, true},
  };
  // A get (set == false) takes any matching row, a set only a row marked true. For kSlave both
  // calls return the slave member; for kTouchCopy the get finds touchcopy and the set runs on to
  // the null return.
  for (const InstFlag& f : kInstFlags)
    if (f.code == code && (f.set || !set)) return f.flag;
  // A null member pointer tests false in both callers, which then go on to their own switch.
  return nullptr;
}

// Looks a code up in a fixed order: the codes answered at any time, those answered only after the
// boot, the two flag tables, then the general switch. A code nobody claims answers false, and so
// does a failed instance. Several gets also act: they clear a one-shot flag, run the boot, finish
// a load or take a rate snapshot, so an extra call is not free of effect.
bool CorePrcs::getbb(int32_t code, CoreCidx* ix) noexcept {
  if (failed()) return false;
  return pf::guard("getbb", code, false, [&]() -> bool {
    // Read once, so the whole call goes by one answer.
    const bool boot = booting();
    CoreProg* p = prog.get();
    // Answered also while boot is pending.
    if (code == bc::kFastBootShown) return cfg.FASTBOOT != 0 && cfg.overlayMerged == 0;
    if (code == bc::kMode) return cfg.MODE != 0;
    // While the boot is pending these codes drop through the tables and the last switch, neither
    // of which names them, and so answer false whatever the setting holds. That is why
    // kFastBootShown is tested above.
    if (!boot) {
      switch (code) {
        case bc::kProgramRate: return prograteflag.load() != 0;
        case bc::kScanBoot: return cfg.SCANBOOT != 0;
        case bc::kFastBoot: return cfg.FASTBOOT != 0;
        case bc::kForceOt2: return p != nullptr && p->forceot2 != 0;
        case bc::kInvisibleThread: return p != nullptr && p->invisiblethread != 0;
        case bc::kThreads: return cfg.THREADS > 0;
        case bc::kForceHybrid: return p != nullptr && p->forcehybrid != 0;
        case bc::kForceMono: return p != nullptr && p->forcemono != 0;
        case bc::kNoDrop: return cfg.NODROP != 0;
        case bc::kAutoThread: return cfg.AUTOTHREAD != 0;
        case bc::kWorkerMode: return workermode != 0;
        case bc::kFlag31: return flag31 != 0;
        case bc::kEnciphered: return plib.valid() && plib->wascr(curslot);
        case bc::kRateRequest: {
          // One taker per raised request; int set 78 then waits for get 531.
          const int32_t t = cfg.DYNAMICRATECONVERSIONTYPE;
          // Only conversion types 2 to 4 hand the request out. With type 1 the get answers false
          // and leaves rcrequest raised.
          if (t < 2 || t > 4 || rcrequest == 0) return false;
          rcrequest = 0;
          // Arms the kRateSnapshot get below, which does nothing until a request has been taken
          // here.
          ratelistused = 1;
          return true;
        }
        default: break;
      }
    }
    for (const CfgFlag& f : kCfgFlags)
      if (f.code == code) return cfg.*f.flag != 0;
    if (const Flag f = instflag(code, false)) return this->*f != 0;
    switch (code) {
      case bc::kNameChanged: return p != nullptr && p->nameset != 0;
      case bc::kAux: return p != nullptr && p->aux != 0;
      // The index is the distance between the codes, 0 for kBootFlag1, so the two codes must stay
      // consecutive. The boot stage set fills the pair: [0] is the first-stage mark, [1] the
      // last-stage mark.
      case bc::kBootFlag1:
      case bc::kBootFlag2: return bootflags[code - bc::kBootFlag1] != 0;
      // This get does work: rboot runs every stage still to come. True means the boot is still
      // pending afterwards, as when a stage failed; false means it is finished, or was before the
      // call.
      case bc::kReboot: return rboot();
      case bc::kStereoInput: return cfg.LEGACYSTEREOCHANNEL != 0 || fourchan.load(std::memory_order_relaxed) == 0;
      case bc::kOutputMute: return outmute.load(std::memory_order_relaxed) != 0;
      case bc::kFunConstA:
      case bc::kFunConstB: {
        const int32_t i = pf::pick(ix, CoreProg::kFuns);
        if (p == nullptr || i < 0) return false;
        CoreHndl<CoreFun_> f = p->getfun(static_cast<int16_t>(i));
        // An input with no variable bound counts as not constant, as isconst tests the handle
        // first.
        return f.valid() && isconst(code == bc::kFunConstA ? f->ina : f->inb);
      }
      case bc::kPrmConstA:
      case bc::kPrmConstB: {
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) return false;
        CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
        return m.valid() && isconst(code == bc::kPrmConstA ? m->avar : m->bvar);
      }
      case bc::kBooting:
      case bc::kBooting2: return boot;
      case bc::kBypassProcessing: return standbycell->value() != 0;
      case bc::kControlsRefreshed: {
        // Never waits for the audio path: a busy lock answers false.
        if (!proclock->tryac()) return false;
        // The flag is cleared only once the lock is held. A get that found the lock busy has left
        // it raised, so the refresh is reported by a later get instead of being lost.
        const bool r = take(ctlrefreshed);
        proclock->relse();
        return r;
      }
      case bc::kRefreshRequested: return audio_.mtake();
      case bc::kMeterRefresh:
      case bc::kMeterRefresh2: return metrf();
      case bc::kCtlAltSlot: {
        // Answered before the control is looked up, so during the boot the index plays no part.
        if (boot) return true;
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return false;
        // cur picks which of the control's values is in force; it is read under the control's own
        // lock, as sparm does.
        CoreLock g(c->lock.get());
        return c->cur == 1;
      }
      case bc::kMidiLearn: return midilearn != 0;
      case bc::kCtlEnabled: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        return c.valid() && c->isenb();
      }
      case bc::kBypass: return bypasscell.valid() && bypasscell->value() != 0;
      case bc::kMixRate: return cfg.MIXRATE > 0;
      case bc::kKeyIndexBuilt: return kidx.valid() && kidx->built();
      case bc::kDynamicRateConversion:
        // Wider than the kRateRequest test: with type 1 and the setting on, this answers true
        // while a rate request is still never handed out.
        return cfg.DYNAMICRATECONVERSIONTYPE >= 0 && cfg.DYNAMICRATECONVERSIONTYPE <= 4 && cfg.DYNAMICRATECONVERSION != 0;
      case bc::kSlotLoaded: return take(slotloaded);
      // Looks at the request without consuming it; the kRoutingRequestTaken get clears it, so of
      // two such gets after one request only the first answers true.
      case bc::kRoutingRequest: return routingrequest.load() != 0;
      case bc::kRoutingRequestTaken: return take(routingrequest);
      case bc::kTakenFlag: return take(takenflag);
      case bc::kNoEdit: return p != nullptr && p->noedit != 0;
      case bc::kMidiActivity: return midi.valid() && midi->takech();
      case bc::kPlayerUsable: {
        const int32_t u = pf::pick(ix, CoreKmtb::kSlots);
        return u >= 0 && plusb(static_cast<int16_t>(u));
      }
      case bc::kUnitState: {
        const int32_t u = pf::pick(ix, static_cast<int32_t>(units.size()));
        if (u < 0) return false;
        const KernelUnit& k = units[static_cast<std::size_t>(u)];
        const bool live = k.player() != nullptr;
        // Sub 0 asks for a unit that is in use but has no player, sub 1 for one that has a player;
        // any other sub answers false. With 16 units and 4 elements in use, unit 2 without a
        // player is true for sub 0, while unit 5, marked unused by unitu, is false for both.
        if (ix->sub == 0) return !live && k.unused == 0;
        return ix->sub == 1 && live;
      }
      case bc::kPresetMember:
        // Members of the key-index combination stored under the current slot.
      {
        const int32_t i = pf::pick(ix, INT32_MAX);
        // Members count from 1 and the index from 0, so index 0 asks for member 1. The INT32_MAX
        // bound above keeps i + 1 from overflowing.
        return i >= 0 && kidx.valid() && kidx->membr(curslot, i + 1);
      }
      case bc::kElementView: return ix != nullptr && elsel(ix->index);
      case bc::kPrmShown: {
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) return false;
        CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
        // All three marks are needed: a parameter made visible but without a label still reads as
        // not shown.
        return m.valid() && m->isset != 0 && m->labelled != 0 && m->visible != 0;
      }
      case bc::kAction: return action(messages, actflag, actout);
      case bc::kProgramLeaf: return plib.valid() && plib->leaf();
      case bc::kPresetLeaf: return presets.valid() && presets->leaf();
      case bc::kAddon: {
        // A marked load that displaced the current program reselects it here,
        // so the bank-load cell never stays held past this call.
        const bool reselect = ldadd(txcpy(addonname), false);
        if (reselect) bkfin();
        return reselect;
      }
      case bc::kAddonUnmarked: return ldadd(txcpy(addonname), true);
      case bc::kLoadFellBack: return fellback != 0;
      case bc::kMetersShown: return metershown.load(std::memory_order_relaxed) != 0;
      // A restore in progress holds this at false even when loaddone is set; setckr lowers
      // restoring on every way out.
      case bc::kLoadDone: return loaddone != 0 && restoring.load() == 0;
      // False only when both hold: the load came from a file and a restore is running. With
      // fromfile at 0 it is true even during a restore.
      case bc::kFileLoadSettled: return !(fromfile != 0 && restoring.load() != 0);
      // An action in the form of a get: every path answers false. The next state restore that
      // reaches ratesnap uses it once in place of the host's text, then empties it.
      case bc::kRateSnapshot: {
        if (ratelistused == 0) return false;
        CoreStrg text("");
        // Flag 1 asks for the light form, which getck gives only after the boot. The text is built
        // before the chunk lock is taken, so the lock covers just the assignment.
        getck(text, 1);
        // Kept under the chunk lock the host state actions read it under.
        CoreLock g(chunklock.get());
        if (text.size() > 0) ratesnap = text;
        // One snapshot for each request taken. An empty text keeps the earlier snapshot but still
        // uses up the mark.
        ratelistused = 0;
        return false;
      }
      default: return false;
    }
  });
}

// Mirrors the order of getbb: codes written at any time, codes written only after the boot, the
// settable instance flags, then the cases with side effects. An unknown code, or a failed
// instance, changes nothing and reports nothing.
void CorePrcs::setbb(int32_t code, bool value, CoreCidx* ix) noexcept {
  if (failed()) return;
  pf::guard("setbb", code, 0, [&]() -> int {
    const uint8_t v = value ? 1 : 0;
    CoreProg* p = prog.get();
    if (code == bc::kMetersShown) {
      metershown.store(v, std::memory_order_relaxed);
      return 0;
    }
    if (code == bc::kMode) {
      cfg.MODE = v;
      return 0;
    }
    // During the boot these sets are dropped, not kept for later: no later step names the codes,
    // so they end in the default.
    if (!booting()) {
      switch (code) {
        case bc::kProgramRate: prograteflag.store(v); return 0;
        case bc::kScanBoot: cfg.SCANBOOT = v; return 0;
        case bc::kFastBoot: cfg.FASTBOOT = v; return 0;
        case bc::kForceOt2:
          if (p != nullptr) p->forceot2 = v;
          return 0;
        case bc::kForceMono:
          if (p != nullptr) p->forcemono = v;
          return 0;
        case bc::kNoDrop:
        case bc::kInvisibleThread: {
          // kNoDrop writes the setting and the program's flag, kInvisibleThread the program's flag
          // alone. After setting kNoDrop to true and kInvisibleThread to false, the kNoDrop get
          // still answers true.
          if (code == bc::kNoDrop) cfg.NODROP = v;
          pf::Both both(*this);
          // The program keeps its flag for its get code; the instance has no
          // no-sleep flag of its own, as the block driver never sleeps (it
          // makes one attempt at each lock).
          if (p != nullptr) p->invisiblethread = v;
          return 0;
        }
        case bc::kAutoThread: cfg.AUTOTHREAD = v; return 0;
        default: break;
      }
    }
    if (const Flag f = instflag(code, true)) {
      this->*f = v;
      return 0;
    }
    switch (code) {
      case bc::kChunkFirstLazyForcedRate: cfg.CHUNKFIRSTLAZYFORCEDRATE = v; return 0;
      // False runs the next stage only, true all that remain. A first call with false runs stage 0
      // and leaves bootstep 0, bootflags 1 and 0, and lastboot 1. A failed stage sets lastboot to
      // 0, which the kLastBoot get reports.
      case bc::kBootStage: lastboot = boots(value, bootstep, boottext, bootflags[0], bootflags[1]) ? 1 : 0; return 0;
      case bc::kRaiseOnly:
      case bc::kLatched:
        // Raised by a true value only.
        if (value) (code == bc::kRaiseOnly ? raiseonly : latched) = 1;
        return 0;
      case bc::kFourChannelInput: {
        // A load on another thread reads the setting under the lock pair
        // (installing the four-channel buffers): it is written under them.
        pf::Both both(*this);
        fourchan.store(v, std::memory_order_relaxed);
        // Runs after the store and inside the same hold, so no load sees the new setting with the
        // buffers not yet dealt with.
        quadb();
        return 0;
      }
      // Setting false while softwarebypass is 1 therefore stores 1; a false kBypass set has to
      // clear that flag first.
      case bc::kBypassProcessing:
        // A program in software bypass keeps the processing bypassed.
        standbycell->store(value || (p != nullptr && p->softwarebypass != 0) ? 1 : 0);
        return 0;
      case bc::kElementSwitch: {
        // The element's OT switch; the changed mark makes the program writer
        // write the element again.
        if (p == nullptr || ix == nullptr || ix->index < 0 || static_cast<uint32_t>(ix->index) >= p->elems.count())
          return 0;
        CoreElem& e = *p->elems.at(static_cast<uint32_t>(ix->index));
        e.forceot2 = v;
        e.dimschanged = 1;
        return 0;
      }
      case bc::kCtlSlot1: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (c.valid()) ctlalt(*c, value);
        return 0;
      }
      case bc::kPrmShown:
        if (ix != nullptr) prmact(ix->index, value);
        return 0;
      case bc::kBypass:
        // Refused before anything is written, so softwarebypass also keeps its value.
        if (cfg.NOBYPASS != 0) return 0;
        // Kept on the program so that a later kBypassProcessing set can take it into account; with
        // no program loaded only the smpby call below takes effect.
        if (p != nullptr) p->softwarebypass = v;
        smpby(value, 0, true);
        return 0;
      default: return 0;
    }
  });
}
