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

namespace {

// Codes answered (get) or taken (set) only once boot is done.
constexpr int32_t kFirstGet[] = {9, 13, 15, 16, 17, 39, 40, 76, 87, 152, 153};
constexpr int32_t kFirstSet[] = {9, 13, 39, 56, 64, 87, 383, 408};
constexpr int32_t kFirstCmd[] = {195, 403};

template <std::size_t N>
bool among(const int32_t (&codes)[N], int32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

CoreStrg textFwd(const CoreStrg& t) { return replch(t, '\\', '/'); }

// valid: a text the switch may store (its tag marks a live text).
bool valid(const CoreStrg& t) { return t.tagged(); }

}  // namespace

CoreStrg CorePrcs::expnd(const CoreStrg& text) {
  const CoreStrg name(plat::UserDirs::userName().c_str());
  CoreStrg out = replall(text, CoreStrg("$USER"), name);
  const CoreStrg home(plat::UserDirs::roamingDir().c_str());
  return replall(out, CoreStrg("$HOME"), home);
}

CoreStrg CorePrcs::txcpy(const CoreStrg& t) {
  CoreLock g(routing.tlock);
  return CoreStrg(t);
}

void CorePrcs::txput(CoreStrg& dst, const CoreStrg& t) {
  CoreStrg fresh(t);
  CoreLock g(routing.tlock);
  std::swap(dst, fresh);
}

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
  if (among(kFirstSet, code) && booting()) return;
  prcsframe::guard("setbs", code, 0, [&]() {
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
  const int32_t index = ix == nullptr ? -1 : ix->index;
  switch (code) {
    case 5: out = sizetxt(getbd(prcscode::dbl::kVectorBytes, ix)); return true;
    case 85: out = sizetxt(getbi(prcscode::int_::kPoolAlloc, ix)); return true;
    case 257: out = sizetxt(getbi(prcscode::int_::kShrpAlloc, ix)); return true;
    case 15: out = data + cfg.SETUPSUBPATH; return true;
    case 16: case 101: out = data + cfg.PROGRAMSUBPATH; return true;
    case 17: case 102: out = data + cfg.VECTORSUBPATH; return true;
    case 18: out = txcpy(cfg.SETUPROMNAME); return true;
    case 40: out = engdesc.size() > 0 ? CoreStrg(engdesc) : CoreStrg("NULL"); return true;
    case 47: out = CoreStrg("1.4.908"); return true;
    case 62: out = data + cfg.SKINSUBPATH + txcpy(skin); return true;
    case 72: out = data; return true;
    case 76: slfnm(out); return true;
    case 77: out = cfg.MAGIC; return true;
    case 145: out = boottext; return true;
    case 227: out = cfg.SERVERADDRESS; return true;
    case 228: out = cfg.SERVERPORT; return true;
    case 302: out = cfg.VENDOR; return true;
    case 310: out = txcpy(cfg.SKINNAME); return true;
    case 359: out = cfg.path; return true;
    case 360: out = cfg.L9WVOSHSADDRESS; return true;
    case 361: out = cfg.L9WVOSHSPORT; return true;
    case 383: out = txcpy(vorsekname); return true;
    case 408: {
      const CoreStrg g = txcpy(vorsekgroup);
      out = g.size() > 0 ? g : cfg.VORSEKGROUP;
      return true;
    }
    case 419: out = cfg.ENGINEVERSION; return true;
    case 440: out = routingloaded ? txcpy(cfg.ROUTINGROMNAME) : CoreStrg("NULL"); return true;
    case 481: out = cfg.T4DISCOVERYSERVERADDRESS; return true;
    case 482: out = cfg.T4DISCOVERYSERVERPORT; return true;
    case 483: out = cfg.T4DISCOVERYSERVERNAME; return true;
    case 484: out = cfg.T4DISCOVERYSERVERNAMESUFFIX; return true;
    case 490: out = cfg.T4DISCOVERYNEXTSERVERADDRESS; return true;
    case 491: out = cfg.T4DISCOVERYNEXTSERVERPORT; return true;
    case 556: out = txcpy(cfg.RESIZESUFFIX); return true;
    case 267: out = skbdy(index); return true;
    case 291: case 293: out = skincontainer; return true;
    case 368: out = cfg.KAVROPLUGINPATH.size() > 0 ? cfg.KAVROPLUGINPATH : data + cfg.KAVROPLUGINSUBPATH; return true;
    case 418: out = data + cfg.ENGINESUBPATH; return true;
    case 423: out = cfg.DLAQSUBPATH.size() > 0 ? cdir + cfg.DLAQSUBPATH : CoreStrg(""); return true;
    case 426: out = cfg.DLPRESETSUBPATH.size() > 0 ? cdir + cfg.DLPRESETSUBPATH : CoreStrg(""); return true;
    case 493: out = addondir; return true;
    case 497: {
      if (cfg.USERPRESETNAME.size() == 0) return true;
      const CoreStrg base = cfg.USERPRESETPATH.size() > 0 ? cfg.USERPRESETPATH : cdir;
      out = textFwd(expnd(base + cfg.USERPRESETSUBPATH + cfg.USERPRESETNAME));
      return true;
    }
    case 555: out = textFwd(expnd(cfg.PERSISTENTPATH.size() > 0 ? cfg.PERSISTENTPATH : cdir)); return true;
    case 597: out = cdir + cfg.SKINSUBPATH + txcpy(skin); return true;
    case 221: {
      if (!tlog.valid() || ix == nullptr) return true;
      const int32_t n = static_cast<int16_t>(ix->index);
      const int32_t cap = tlog->capacity();
      if (n < 0 || n >= cap) return true;
      CoreVect<CoreStrg> lines;
      lines.resize(static_cast<uint32_t>(cap));
      tlog->copy(lines.at(0), cap);
      out = *lines.at(static_cast<uint32_t>(n));
      return true;
    }
    case 239: {
      CoreLock g(routing.tlock);
      if (index >= 0 && index < static_cast<int32_t>(listing.size())) out = listing[static_cast<std::size_t>(index)];
      return true;
    }
    case 276: case 277: case 354: case 355: case 444: {
      if (index < 0 || index >= PrcsRouting::kFuns) return true;
      CoreLock g(routing.tlock);
      const rtfun& f = routing.funs[index];
      out = code == 276 ? f.FUN : code == 277 ? f.A : code == 354 ? f.B : code == 355 ? f.C : f.D;
      return true;
    }
    case 286: return true;  // the patch store carries no name
    case 313: {
      const uint32_t n = ix == nullptr ? UINT32_MAX : static_cast<uint32_t>(ix->index);
      if (n < mergeskinfiles.size()) out = mergeskinfiles[n];
      return true;
    }
    case 343: out = cfg.dpath(index); return true;
    default: return false;
  }
}

bool CorePrcs::settx(int32_t code, const CoreStrg& text, CoreCidx* ix) {
  const bool ok = valid(text);
  switch (code) {
    case 18:
      if (!ok) return true;
      if (!CoreFsys::confined(text)) {
        logerr(CoreStrg("setbs 18: refused name: ") + text, 1);
        return true;
      }
      txput(cfg.SETUPROMNAME, text);
      return true;
    case 62: if (ok) txput(cfg.SKINNAME, filename(text, false)); return true;
    case 383: if (ok) txput(vorsekname, text); return true;
    case 408: if (ok && text != cfg.VORSEKGROUP) txput(vorsekgroup, text); return true;
    case 440: {
      if (ok) txput(cfg.ROUTINGROMNAME, text);
      rtlod(cfg.ROUTINGSUBPATH + txcpy(cfg.ROUTINGROMNAME));
      return true;
    }
    case 556: if (ok) txput(cfg.RESIZESUFFIX, text); return true;
    case 237: if (ok) txput(listdir, text); return true;
    case 238: if (ok) txput(listpat, text); return true;
    case 344: {
      if (!ok) return true;
      const CoreStrg t = textFwd(text);
      if (t != CoreStrg("0")) cfg.adpth(t);
      return true;
    }
    case 345: {
      if (!ok) return true;
      const CoreStrg t = textFwd(text);
      if (t != CoreStrg("0")) cfg.rmpth(t);
      return true;
    }
    case 495:
      if (!ok) return true;
      if (!CoreFsys::confined(text)) {
        logerr(CoreStrg("setbs 495: refused name: ") + text, 1);
        return true;
      }
      txput(addonname, text);
      return true;
    case 494: if (ok) bkset(text); return true;
    case 559: {
      // An invalid text reloads the bank from the library's stored text.
      if (!plib.valid()) return true;
      if (ok) plib->setbt(text);
      plib->ldbnk(CoreStrg("0"), ix == nullptr ? 0 : ix->index, 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 0,
                  CoreStrg("0"));
      return true;
    }
    case 507: if (ok) txput(presetname, text); return true;
    default: return false;
  }
}

void CorePrcs::setbv(int32_t code, CoreCidx* ix) {
  if (failed_) return;
  if (among(kFirstCmd, code) && booting()) return;
  namespace pf = prcsframe;
  prcsframe::guard("setbv", code, 0, [&]() {
    CoreProg* p = prog.get();
    switch (code) {
      case 79:
        // Saved in the form it was read in (JSON stays JSON).
        if (!svcfg()) logerr(CoreStrg("setbv 79: configuration not saved: ") + cfg.path, 1);
        break;
      case 121: {
        CoreEvfm* e = pf::evf(*this, ix);
        if (e == nullptr) break;
        pf::Both both(*this);
        e->resup();
        break;
      }
      case 133: {
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (p == nullptr || i < 0 || !p->dnms[i].valid()) break;
        pf::Both both(*this);
        p->dnms[i]->rebnd();
        break;
      }
      case 143: {
        CoreHndl<CoreEnv_> e = pf::env(*this, ix);
        if (!e.valid()) break;
        pf::Both both(*this);
        const CoreEnv_::Setup s = e->edit;
        e->setsr(s);
        break;
      }
      case 195: {
        // Under the PRM table's lock, never the pair a block tries.
        const int32_t i = pf::pick(ix, CoreProg::kPrms);
        if (p == nullptr || i < 0) break;
        CoreLock table(prmlock);
        if (p->prms[i].valid()) p->prms[i]->evalu();
        break;
      }
      case 403: {
        if (p == nullptr) break;
        CoreLock table(prmlock);
        for (int32_t i = 0; i < CoreProg::kPrms; ++i)
          if (p->prms[i].valid()) p->prms[i]->evalu();
        break;
      }
      case 205: {
        const int32_t a = pf::pick(ix, CoreProg::kPrms);
        const int32_t b = pf::pick(ix, CoreProg::kPrms, true);
        if (p == nullptr || a < 0 || b < 0 || !p->prms[a].valid() || !p->prms[b].valid()) break;
        {
          pf::Both both(*this);
          CoreLock table(prmlock);
          CoreHndl<CorePrm_> kept = p->getprm(static_cast<int16_t>(a));
          p->setprm(static_cast<int16_t>(a), p->getprm(static_cast<int16_t>(b)));
          p->setprm(static_cast<int16_t>(b), kept);
        }
        prmrf();
        break;
      }
      case 242: if (plib.valid()) plib->fpush(); break;
      case 243: if (plib.valid()) plib->fpop(); break;
      case 244:
        if (!plib.valid()) break;
        plib->trbld(false, 0);
        plib->trsrt();
        break;
      case 283: {
        if (p == nullptr || (bypasscell.valid() && bypasscell->value() != 0)) break;
        pf::Both both(*this);
        p->ctlstp(1, 0.0, 0.0, 0.0, 1, 0);
        break;
      }
      case 285: {
        // The per-block processing counts these down under the same locks.
        pf::Both both(*this);
        mixsteps = cfg.MIXRATECYCLES;
        break;
      }
      case 320:
        if (!presets.valid()) break;
        presets->trbld(true, cfg.PRESETSMENUTYPE);
        presets->trsrt();
        if (loglevel() >= 3)
          logmsg(CoreStrg("CorePrcs memory presets rebuilds:\n") + presets->lstng(CoreStrg("")), 7, 3);
        break;
      case 80: {
        if (booting() || (bypasscell.valid() && bypasscell->value() != 0)) break;
        prcsframe::Both both(*this);
        flush(true, false);
        break;
      }
      case 222: if (tlog.valid()) tlog->clear(); break;
      case 225: if (messages.valid()) messages->reset(); break;
      case 241: ctlrf(); break;
      case 288: if (kidx.valid()) kidx->rebld(); break;
      case 239: {
        CoreVect<CoreStrg> names;
        int32_t n = 0;
        dirlist(txcpy(listdir), txcpy(listpat), names, n, CoreStrg("0"));
        std::vector<CoreStrg> got;
        for (int32_t i = 0; i < n; ++i) got.push_back(*names.at(static_cast<uint32_t>(i)));
        {
          CoreLock g(routing.tlock);
          listing.swap(got);
        }
        value239 = n;
        break;
      }
      case 479: {
        const CoreStrg t = takedc();
        setck(t, static_cast<int32_t>(t.size()), 0);
        break;
      }
      case 533: extlt(false, 0, false); break;
      case 584:
        extlt(true, 0, false);
        extlt(true, 0, false);
        break;
      default: break;
    }
    return 0;
  });
}
