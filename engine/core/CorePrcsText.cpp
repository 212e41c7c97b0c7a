// Text settings of an engine instance: the text switch pair (failed answer,
// first-group codes while boot is pending, then the instance's own codes on
// the configuration, folders and lists, then the program and library code
// groups) and the placeholder expansion of preset paths.
//
// Texts a set can replace are copied under the instance's text lock, held
// only for the copy, so a get never copies a text a set is freeing.
#include <algorithm>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/modulation/CoreDnm_.h"
#include "engine/modulation/CoreEnv_.h"
#include "engine/program/CorePrm_.h"
#include "engine/platform/UserDirs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumParse.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace tc = prcscode::txt;
namespace cc = prcscode::cmd;

namespace {

// Codes answered (get) or taken (set) only once boot is done.
constexpr int32_t kFirstGet[] = {tc::kFeedbackSource, tc::kGainDrySource, tc::kSetupFolder,   tc::kProgramFolder,
                                 tc::kVectorFolder,    tc::kLookaheadSource, tc::kKernelDescription, tc::kProgramFile,
                                 tc::kOriginalFileName, tc::kCtlOwnLabel,   tc::kCtlOwnUnit};
constexpr int32_t kFirstSet[] = {tc::kFeedbackSource, tc::kGainDrySource,    tc::kLookaheadSource, tc::kProgName,
                                 tc::kProgDesc,        tc::kOriginalFileName, tc::kElementName,     tc::kElementGroup};
constexpr int32_t kFirstCmd[] = {cc::kPrmEval, cc::kPrmEvalAll};

// N is taken from the array's own type, so a code added to one of the lists above is found without
// a size to keep in step.
template <std::size_t N>
bool among(const int32_t (&codes)[N], int32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

CoreStrg textFwd(const CoreStrg& t) { return replch(t, '\\', '/'); }

// valid: a text the switch may store (its tag marks a live text).
bool valid(const CoreStrg& t) { return t.tagged(); }

}  // namespace

// $USER is replaced first and $HOME in the result, so "$HOME/$USER/p" becomes "$HOME/ann/p" for a
// user ann and then gets the roaming folder in front. Text that comes in with the roaming folder
// is not searched for $USER again.
CoreStrg CorePrcs::expnd(const CoreStrg& text) {
  const CoreStrg name(plat::UserDirs::userName().c_str());
  CoreStrg out = replall(text, CoreStrg("$USER"), name);
  const CoreStrg home(plat::UserDirs::roamingDir().c_str());
  return replall(out, CoreStrg("$HOME"), home);
}

// The returned text is built before the lock object goes out of scope, so the whole copy is made
// under the lock and the caller works on a text of its own.
CoreStrg CorePrcs::txcpy(const CoreStrg& t) {
  CoreLock g(routing.tlock);
  return CoreStrg(t);
}

// The new text is copied before the lock is taken and only swapped in under it. The locals die in
// reverse order, so the lock is released first and the old text, now in fresh, is freed after
// that. A reader in txcpy therefore waits for no more than a swap.
void CorePrcs::txput(CoreStrg& dst, const CoreStrg& t) {
  CoreStrg fresh(t);
  CoreLock g(routing.tlock);
  std::swap(dst, fresh);
}

// The three groups are asked in turn, and the first to return true ends the search even if its
// text is empty. kOriginalFileName, for instance, is unknown to gettx and gettp and is answered by
// gettl. Because out starts empty, a branch can return true without writing it and so answer the
// empty text.
CoreStrg CorePrcs::getbs(int32_t code, CoreCidx* ix) {
  if (failed_) return CoreStrg("0");
  if (among(kFirstGet, code) && booting()) return CoreStrg("");
  return prcsframe::guard("getbs", code, CoreStrg(""), [&]() -> CoreStrg {
    CoreStrg out("");
    if (gettx(code, ix, out)) return out;
    if (gettp(code, ix, out)) return out;
    if (gettl(code, ix, out)) return out;
    return CoreStrg("");
  });
}

void CorePrcs::setbs(int32_t code, CoreStrg text, CoreCidx* ix) {
  if (failed_) return;
  // The gated codes are spread over all three groups (kElementName in settx, kProgName in settp,
  // kOriginalFileName in settl), so the gate stands ahead of the chain. A set that arrives too
  // early is dropped, not kept for later.
  if (among(kFirstSet, code) && booting()) return;
  prcsframe::guard("setbs", code, 0, [&]() {
    // settx runs before the validity test because kRoutingName and kBankReload also act on an
    // invalid text. settp and settl do not test the text themselves and rely on the check that
    // follows here.
    if (settx(code, text, ix)) return 0;
    if (!valid(text)) return 0;
    if (settp(code, text, ix)) return 0;
    settl(code, text, ix);
    return 0;
  });
}

bool CorePrcs::gettx(int32_t code, CoreCidx* ix, CoreStrg& out) {
  const CoreStrg& data = cfg.DATAPATH;
  const CoreStrg& cdir = cfg.folder;
  // Without an index the value is -1, which the range checks below turn into the empty text.
  const int32_t index = ix == nullptr ? -1 : ix->index;
  switch (code) {
    case tc::kMemoryText: out = sizetxt(getbd(prcscode::dbl::kVectorBytes, ix)); return true;
    case tc::kPoolAllocText: out = sizetxt(getbi(prcscode::int_::kPoolAlloc, ix)); return true;
    case tc::kSharedPoolText: out = sizetxt(getbi(prcscode::int_::kShrpAlloc, ix)); return true;
    case tc::kSetupFolder: out = data + cfg.SETUPSUBPATH; return true;
    case tc::kProgramFolder: case tc::kProgramFolderAny: out = data + cfg.PROGRAMSUBPATH; return true;
    case tc::kVectorFolder: case tc::kVectorFolderAny: out = data + cfg.VECTORSUBPATH; return true;
    case tc::kSetupRomName: out = txcpy(cfg.SETUPROMNAME); return true;
    case tc::kKernelDescription: out = engdesc.size() > 0 ? CoreStrg(engdesc) : CoreStrg("NULL"); return true;
    case tc::kEngineVersion: out = CoreStrg("1.4.908"); return true;
    // Built from skin, while a set of the same code stores a file name in cfg.SKINNAME. What was
    // set is read back through kSkinName, not here.
    case tc::kSkinPath: out = data + cfg.SKINSUBPATH + txcpy(skin); return true;
    case tc::kDataFolder: out = data; return true;
    case tc::kProgramFile: slfnm(out); return true;
    case tc::kMagic: out = cfg.MAGIC; return true;
    case tc::kBootText: out = boottext; return true;
    case tc::kServerAddress: out = cfg.SERVERADDRESS; return true;
    case tc::kServerPort: out = cfg.SERVERPORT; return true;
    case tc::kVendor: out = cfg.VENDOR; return true;
    case tc::kSkinName: out = txcpy(cfg.SKINNAME); return true;
    case tc::kConfigPath: out = cfg.path; return true;
    case tc::kRemoteAddress: out = cfg.L9WVOSHSADDRESS; return true;
    case tc::kRemotePort: out = cfg.L9WVOSHSPORT; return true;
    case tc::kElementName: out = txcpy(vorsekname); return true;
    case tc::kElementGroup: {
      const CoreStrg g = txcpy(vorsekgroup);
      // The instance's own group wins, and the configured one stands in while the instance has
      // none.
      out = g.size() > 0 ? g : cfg.VORSEKGROUP;
      return true;
    }
    case tc::kConfigEngineVersion: out = cfg.ENGINEVERSION; return true;
    case tc::kRoutingName: out = routingloaded ? txcpy(cfg.ROUTINGROMNAME) : CoreStrg("NULL"); return true;
    case tc::kDiscoveryAddress: out = cfg.T4DISCOVERYSERVERADDRESS; return true;
    case tc::kDiscoveryPort: out = cfg.T4DISCOVERYSERVERPORT; return true;
    case tc::kDiscoveryName: out = cfg.T4DISCOVERYSERVERNAME; return true;
    case tc::kDiscoveryNameSuffix: out = cfg.T4DISCOVERYSERVERNAMESUFFIX; return true;
    case tc::kDiscoveryNextAddress: out = cfg.T4DISCOVERYNEXTSERVERADDRESS; return true;
    case tc::kDiscoveryNextPort: out = cfg.T4DISCOVERYNEXTSERVERPORT; return true;
    case tc::kResizeSuffix: out = txcpy(cfg.RESIZESUFFIX); return true;
    case tc::kSkinBody: out = skbdy(index); return true;
    case tc::kSkinContainer: case tc::kAltSkinPath: out = skincontainer; return true;
    case tc::kPluginFolder:
      // A configured plugin path is used as it stands; only the subpath is joined to the data
      // folder.
      out = cfg.KAVROPLUGINPATH.size() > 0 ? cfg.KAVROPLUGINPATH : data + cfg.KAVROPLUGINSUBPATH;
      return true;
    case tc::kEngineFolder: out = data + cfg.ENGINESUBPATH; return true;
    // An empty subpath gives the empty text, so the caller is not handed the bare configuration
    // folder as a capture folder.
    case tc::kCaptureDir: out = cfg.DLAQSUBPATH.size() > 0 ? cdir + cfg.DLAQSUBPATH : CoreStrg(""); return true;
    case tc::kAnalysisPresetFolder:
      out = cfg.DLPRESETSUBPATH.size() > 0 ? cdir + cfg.DLPRESETSUBPATH : CoreStrg("");
      return true;
    case tc::kAddonFolder: out = addondir; return true;
    case tc::kUserPresetFile: {
      if (cfg.USERPRESETNAME.size() == 0) return true;
      const CoreStrg base = cfg.USERPRESETPATH.size() > 0 ? cfg.USERPRESETPATH : cdir;
      // The placeholders are expanded after the parts are joined, so they may stand in any of
      // them. The slashes are turned last, which also covers backslashes that the expanded roaming
      // folder brings in.
      out = textFwd(expnd(base + cfg.USERPRESETSUBPATH + cfg.USERPRESETNAME));
      return true;
    }
    case tc::kPresetFolder:
      out = textFwd(expnd(cfg.PERSISTENTPATH.size() > 0 ? cfg.PERSISTENTPATH : cdir));
      return true;
    case tc::kScaledSkin: out = cdir + cfg.SKINSUBPATH + txcpy(skin); return true;
    case tc::kLogLine: {
      if (!tlog.valid() || ix == nullptr) return true;
      // The index is cut to 16 bits before the range check, so 65535 turns into -1 and gives the
      // empty text.
      const int32_t n = static_cast<int16_t>(ix->index);
      const int32_t cap = tlog->capacity();
      if (n < 0 || n >= cap) return true;
      CoreVect<CoreStrg> lines;
      // The whole log is copied out to pick one line, so there must be room for cap entries. A
      // capacity of 0 has already returned above, since no n passes the check then, and at(0) has
      // an element to name.
      lines.resize(static_cast<uint32_t>(cap));
      tlog->copy(lines.at(0), cap);
      out = *lines.at(static_cast<uint32_t>(n));
      return true;
    }
    case tc::kListEntry: {
      // The size test and the copy share one hold of the lock, because the kListFolder command
      // swaps the whole list under it and could shorten it between the two.
      CoreLock g(routing.tlock);
      if (index >= 0 && index < static_cast<int32_t>(listing.size())) out = listing[static_cast<std::size_t>(index)];
      return true;
    }
    case tc::kRouteFun: case tc::kRouteA: case tc::kRouteB: case tc::kRouteC: case tc::kRouteD: {
      if (index < 0 || index >= PrcsRouting::kFuns) return true;
      CoreLock g(routing.tlock);
      // f refers into the shared table and is good only while the lock is held; the chosen text is
      // copied into out before the lock ends.
      const rtfun& f = routing.funs[index];
      out = code == tc::kRouteFun ? f.FUN
            : code == tc::kRouteA ? f.A
            : code == tc::kRouteB ? f.B
            : code == tc::kRouteC ? f.C
                                  : f.D;
      return true;
    }
    case tc::kPatchStoreName: return true;  // the patch store carries no name
    case tc::kMergeSkin: {
      // The cast lets one comparison cover both ends: an index of -1 becomes 4294967295 and fails
      // the size test, as does a missing index.
      const uint32_t n = ix == nullptr ? UINT32_MAX : static_cast<uint32_t>(ix->index);
      if (n < mergeskinfiles.size()) out = mergeskinfiles[n];
      return true;
    }
    case tc::kDataFolderEntry: out = cfg.dpath(index); return true;
    default: return false;
  }
}

// True means the code belongs to this group, not that the text was stored. A refused or invalid
// text still returns true, so that setbs does not offer it to the later groups.
bool CorePrcs::settx(int32_t code, const CoreStrg& text, CoreCidx* ix) {
  const bool ok = valid(text);
  switch (code) {
    case tc::kSetupRomName:
      if (!ok) return true;
      // The check comes before the store, so a refused name is logged and SETUPROMNAME keeps its
      // former value.
      if (!CoreFsys::confined(text)) {
        logerr(CoreStrg("setbs 18: refused name: ") + text, 1);
        return true;
      }
      txput(cfg.SETUPROMNAME, text);
      return true;
    case tc::kSkinPath: if (ok) txput(cfg.SKINNAME, filename(text, false)); return true;
    case tc::kElementName: if (ok) txput(vorsekname, text); return true;
    case tc::kElementGroup: if (ok && text != cfg.VORSEKGROUP) txput(vorsekgroup, text); return true;
    case tc::kRoutingName: {
      if (ok) txput(cfg.ROUTINGROMNAME, text);
      // The load runs whether or not a new name was stored, so an invalid text reloads the routing
      // already named in the configuration.
      rtlod(cfg.ROUTINGSUBPATH + txcpy(cfg.ROUTINGROMNAME));
      return true;
    }
    case tc::kResizeSuffix: if (ok) txput(cfg.RESIZESUFFIX, text); return true;
    case tc::kListFolder: if (ok) txput(listdir, text); return true;
    case tc::kListPattern: if (ok) txput(listpat, text); return true;
    case tc::kAddDataFolder: {
      if (!ok) return true;
      const CoreStrg t = textFwd(text);
      // The text "0" stands for no folder and leaves the folder list as it is.
      if (t != CoreStrg("0")) cfg.adpth(t);
      return true;
    }
    case tc::kRemoveDataFolder: {
      if (!ok) return true;
      const CoreStrg t = textFwd(text);
      if (t != CoreStrg("0")) cfg.rmpth(t);
      return true;
    }
    case tc::kAddonFile:
      if (!ok) return true;
      if (!CoreFsys::confined(text)) {
        logerr(CoreStrg("setbs 495: refused name: ") + text, 1);
        return true;
      }
      txput(addonname, text);
      return true;
    case tc::kBankText: if (ok) bkset(text); return true;
    case tc::kBankReload: {
      // An invalid text reloads the bank from the library's stored text.
      if (!plib.valid()) return true;
      if (ok) plib->setbt(text);
      plib->ldbnk(CoreStrg("0"), ix == nullptr ? 0 : ix->index, 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 0,
                  CoreStrg("0"));
      return true;
    }
    case tc::kPresetText: if (ok) txput(presetname, text); return true;
    default: return false;
  }
}

void CorePrcs::setbv(int32_t code, CoreCidx* ix) {
  if (failed_) return;
  if (among(kFirstCmd, code) && booting()) return;
  namespace pf = prcsframe;
  prcsframe::guard("setbv", code, 0, [&]() {
    // p is null when there is no program, and each command that uses it tests for that before
    // taking a lock.
    CoreProg* p = prog.get();
    switch (code) {
      case cc::kSaveConfig:
        // Saved in the form it was read in (JSON stays JSON).
        if (!svcfg()) logerr(CoreStrg("setbv 79: configuration not saved: ") + cfg.path, 1);
        break;
      case cc::kEvfSetup: {
        CoreEvfm* e = pf::evf(*this, ix);
        if (e == nullptr) break;
        pf::Both both(*this);
        e->resup();
        break;
      }
      case cc::kDnmSetup: {
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (p == nullptr || i < 0 || !p->dnms[i].valid()) break;
        pf::Both both(*this);
        p->dnms[i]->rebnd();
        break;
      }
      case cc::kEnvSetup: {
        CoreHndl<CoreEnv_> e = pf::env(*this, ix);
        if (!e.valid()) break;
        pf::Both both(*this);
        // The text sets of an envelope write only into edit, and this command hands the result to
        // the envelope. The copy is taken under both locks, the same ones those sets hold, so it
        // cannot mix old and new texts.
        const CoreEnv_::Setup s = e->edit;
        e->setsr(s);
        break;
      }
      case cc::kPrmEval: {
        // Under the PRM table's lock, never the pair a block tries.
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) break;
        CoreLock table(prmlock);
        // The handle is tested inside the lock because kPrmSwap changes the slots under the same
        // one.
        if (p->prms[i].valid()) p->prms[i]->evalu();
        break;
      }
      case cc::kPrmEvalAll: {
        if (p == nullptr) break;
        // One hold spans the whole loop, so a swap cannot come between two evaluations and make
        // one parameter run twice and another not at all.
        CoreLock table(prmlock);
        for (int32_t i = 0; i < CoreProg::kPrms; ++i)
          if (p->prms[i].valid()) p->prms[i]->evalu();
        break;
      }
      case cc::kPrmSwap: {
        const int32_t a = pf::pick(ix, CoreProg::kPrms);
        const int32_t b = pf::pick(ix, CoreProg::kPrms, true);
        if (p == nullptr || a < 0 || b < 0 || !p->prms[a].valid() || !p->prms[b].valid()) break;
        {
          pf::Both both(*this);
          // The table lock is taken inside the pair, the same order settp uses when it rebinds a
          // parameter. Taking them the other way round could deadlock against it.
          CoreLock table(prmlock);
          // kept holds on to the parameter of slot a while that slot is overwritten. With a = 2
          // and b = 5, slot 2 gets the parameter of slot 5, and slot 5 then gets the kept one.
          CoreHndl<CorePrm_> kept = p->getprm(static_cast<int16_t>(a));
          p->setprm(static_cast<int16_t>(a), p->getprm(static_cast<int16_t>(b)));
          p->setprm(static_cast<int16_t>(b), kept);
        }
        // Called after the inner block has released the pair and the table lock, just as the
        // kPrmKey set calls it once its store is done.
        prmrf();
        break;
      }
      case cc::kFilterPush: if (plib.valid()) plib->fpush(); break;
      case cc::kFilterPop: if (plib.valid()) plib->fpop(); break;
      case cc::kLibTreeRebuild:
        if (!plib.valid()) break;
        // The rebuild must come before the sort, which orders the tree just built.
        plib->trbld(false, 0);
        plib->trsrt();
        break;
      case cc::kControlStep: {
        if (p == nullptr || (bypasscell.valid() && bypasscell->value() != 0)) break;
        pf::Both both(*this);
        p->ctlstp(1, 0.0, 0.0, 0.0, 1, 0);
        break;
      }
      case cc::kMixCountdown: {
        // The per-block processing counts these down under the same locks.
        pf::Both both(*this);
        mixsteps = cfg.MIXRATECYCLES;
        break;
      }
      case cc::kPresetTreeRebuild:
        if (!presets.valid()) break;
        presets->trbld(true, cfg.PRESETSMENUTYPE);
        presets->trsrt();
        // The level is tested first because the listing text is built for the log alone.
        if (loglevel() >= 3)
          logmsg(CoreStrg("CorePrcs memory presets rebuilds:\n") + presets->lstng(CoreStrg("")), 7, 3);
        break;
      case cc::kFlush: {
        if (booting() || (bypasscell.valid() && bypasscell->value() != 0)) break;
        prcsframe::Both both(*this);
        flush(true, false);
        break;
      }
      case cc::kClearLog: if (tlog.valid()) tlog->clear(); break;
      case cc::kClearPosted: if (messages.valid()) messages->reset(); break;
      case cc::kRefreshControls: ctlrf(); break;
      case cc::kKeyIndexRebuild: if (kidx.valid()) kidx->rebld(); break;
      case cc::kListFolder: {
        CoreVect<CoreStrg> names;
        int32_t n = 0;
        // The folder and pattern come from earlier sets of those two texts, so the order is: set
        // both, run this command, then read kListEntry from index 0. The search runs without the
        // text lock, so a slow folder does not hold up other texts.
        dirlist(txcpy(listdir), txcpy(listpat), names, n, CoreStrg("0"));
        std::vector<CoreStrg> got;
        for (int32_t i = 0; i < n; ++i) got.push_back(*names.at(static_cast<uint32_t>(i)));
        {
          CoreLock g(routing.tlock);
          // After the swap got holds the former list, which is freed when the case ends, outside
          // the lock.
          listing.swap(got);
        }
        listcount = n;
        break;
      }
      case cc::kApplyPendingState: {
        const CoreStrg t = takedc();
        // Text and length come from the same local copy, so they agree even if another state is
        // posted meanwhile.
        setck(t, static_cast<int32_t>(t.size()), 0);
        break;
      }
      case cc::kExtLatency: extlt(false, 0, false); break;
      case cc::kExtLatencyReset:
        extlt(true, 0, false);
        extlt(true, 0, false);
        break;
      default: break;
    }
    return 0;
  });
}
