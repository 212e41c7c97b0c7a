// Program selection and loading of an engine instance: selpr decides whether
// a slot needs loading, loadp takes the locks, switches to standby and falls
// back to slot 0, ldpsm finds the slot's files, reads them into the program
// managers, runs the program reader and installs the program.
//
// Names and paths a slot gives (file, vector file, rate-specific name, slot
// path, last path field) come from banks and host chunks: a name must be
// confined (no absolute path, drive or ".."), and every path built from them
// must lie inside the data path, an alternative data path or the plug-in
// folder once links are resolved. Anything else fails as a missing file.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/CorePrcs.h"
#include "engine/documents/DocMerge.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Crc32.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

const CoreStrg kZero("0");

// given: a slot text that holds something ("0" and empty hold nothing).
bool given(const CoreStrg& t) { return t.size() > 0 && t != kZero; }

// loadReplall: `text` with every `from` replaced by `to`.
CoreStrg loadReplall(const CoreStrg& text, const CoreStrg& from, const CoreStrg& to) {
  std::string s(text.text());
  const std::string f(from.text()), t(to.text());
  if (f.empty()) return text;
  for (std::size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + t.size())) s.replace(at, f.size(), t);
  return CoreStrg(s.c_str());
}

// iscontainer: the name has the container extension.
bool iscontainer(const CoreStrg& name) { return fileext(name) == CoreStrg(".T2P"); }

// plaindoc: the file at `path` is an XML or JSON document rather than a
// container (the program saver writes ".T2P" files in that form).
bool plaindoc(const CoreStrg& path) {
  FILE* f = std::fopen(path.text(), "rb");
  if (f == nullptr) return false;
  int ch = 0;
  do {
    ch = std::fgetc(f);
  } while (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == 0xEF || ch == 0xBB || ch == 0xBF);
  std::fclose(f);
  return ch == '<' || ch == '{';
}

// The engine exception of a file that cannot be read.
[[noreturn]] void missing(const CoreStrg& what) { throw CoreAnsx(CoreStrg("program file not loadable: ") + what); }

}  // namespace

bool CorePrcs::inroot(const CoreStrg& path) const {
  for (const std::string& r : rootdirs())
    if (plat::within(path.text(), r.c_str())) return true;
  return false;
}

std::vector<std::string> CorePrcs::rootdirs() const {
  std::vector<std::string> roots;
  if (cfg.DATAPATH.size() > 0) roots.emplace_back(cfg.DATAPATH.text());
  for (const CoreStrg& a : cfg.altPaths)
    if (a.size() > 0) roots.emplace_back(a.text());
  if (ctxfsys.valid() && ctxfsys->dir().size() > 0) roots.emplace_back(ctxfsys->dir().text());
  return roots;
}

std::vector<std::string> CorePrcs::trustdirs() const {
  std::vector<std::string> roots;
  if (cfg.DATAPATH.size() > 0) roots.emplace_back(cfg.DATAPATH.text());
  if (cfg.folder.size() > 0) roots.emplace_back(cfg.folder.text());
  return roots;
}

int32_t CorePrcs::selpr(int32_t slot, bool keep, bool a, bool b, bool c, bool force) {
  reqslot = slot;
  if (!force && cfg.SOFTRELOAD != 0 && slot == curslot) return slot;
  bool load = true;
  if (cfg.SKIPDUPLICATES != 0 && patchflag == 0 && prog.valid() && plib.valid())
    load = prog->name != plib->name(slot);
  if (load) loadp(slot, keep, a, b, c);
  curslot = slot;
  progchanged.store(1);
  if (prog.valid() && prog->softwarebypass != 0 && bypasscell.valid()) bypasscell->store(1);
  armed.store(stagedarmed);
  return slot;
}

bool CorePrcs::loadp(int32_t slot, bool keep, bool a, bool b, bool c) {
  // Program holder first. Standby is entered before the processing lock is
  // taken: a block already running finishes, the next one takes the request
  // and passes audio through the standby ring path, which needs neither of
  // the locks below.
  CoreLock holder(progfsys.valid() ? progfsys->ldlock.get() : nullptr);
  bool old = true;
  // The bypass the instance reports before the load: the standby switch
  // below reports one while the load runs, and the load gives it back.
  bool oldbypass = true;
  if (!keep) {
    old = getsb();
    oldbypass = bypasscell.valid() && bypasscell->value() != 0;
    smpby(true, 0, false);
  }
  CoreLock processing(proclock.get());
  CoreLock done(donelock.get());
  if (clipcell.valid()) clipcell->store(0);
  audio_.noclip();
  fellback = 0;
  if (xfarmed != 0) audio_.xfdrop();
  bool result = ldpsm(slot, a, b, c);
  if (!result && slot != 0) {
    const uint8_t kept = patchflag.load();
    result = ldpsm(0, false, false, false);
    patchflag.store(kept);
    fellback = 1;
    if (cfg.defaultsApplied != 0 && mutefail != 0) outmute.store(1);
  }
  if (!keep) {
    // The standby path moves the ring positions under the optimisation lock.
    CoreLock rings(optlock.get());
    flush(false, true);
  }
  prmas();
  try {
    ckread();
  } catch (...) {
    ckvalid = 0;  // out of memory: getck refreshes the copy itself
  }
  done.relse();
  processing.relse();
  // The previous standby state is posted once the processing lock is free,
  // so the block that takes it finds the processing path open.
  if (!keep) {
    setsb(old);
    // (Still reported while the new program asks for software bypass.)
    setbp(oldbypass);
  }
  lastload = result ? 1 : 0;
  return result;
}

namespace {

// LoadCtx: what one ldpsm run gathers.
struct LoadCtx {
  CoreStrg file{""};     // F
  bool alt = false;      // F is the slot's alternative name
  bool guarded = false;  // the text came from a container or an enciphered file
  CoreStrg text{""};     // T
};

}  // namespace

namespace {

// logdoc: the program document at level 7: a guarded text only by name,
// length and checksum.
void logdoc(const CoreStrg& name, const CoreStrg& text, bool guarded) {
  if (loglevel() < 7) return;
  if (!guarded) {
    logmsg(text, 0, 7);
    return;
  }
  int32_t crc = 0;
  crc32up(text.text(), text.size(), crc);
  CoreStrg line = CoreStrg("program text ") + name + CoreStrg(" length ") + CoreStrg(static_cast<int>(text.size()));
  line += CoreStrg(" crc ") + CoreStrg(static_cast<long>(static_cast<uint32_t>(crc)));
  logmsg(line, 0, 7);
}

// cntrload: loads the container at the full path `path` into `into` with
// `parent` as the working manager. A working manager with a folder of its
// own names its items relative to that folder: a path inside it is handed
// over relative to it, one outside it is read without the working manager.
bool cntrload(CoreFsys& into, const CoreStrg& path, const CoreHndl<CoreFsys>& parent, bool keep) {
  CoreHndl<CoreFsys> work = parent;
  CoreStrg name = path;
  const CoreStrg base = parent.valid() ? parent->dir() : CoreStrg("");
  if (base.size() > 0) {
    const std::string b(base.text()), t(path.text());
    if (t.size() > b.size() && t.compare(0, b.size(), b) == 0) name = CoreStrg(t.substr(b.size()).c_str());
    else work = CoreHndl<CoreFsys>();
  }
  return into.load(name, kZero, keep, work, false, nullptr, 0, false);
}

// ldcntr: cntrload for a path the instance may read; refused paths load
// nothing.
bool ldcntr(CorePrcs& p, CoreFsys& into, const CoreStrg& path, const CoreHndl<CoreFsys>& parent, bool keep) {
  if (!p.inroot(path)) {
    logmsg(CoreStrg("path refused: ") + path, 1, 2);
    return false;
  }
  return cntrload(into, path, parent, keep);
}

// vecnames: the names the vector container G is looked for under, in
// order: G, then G with the vector sub-path replaced by the program
// sub-path; none for a name that is not given or not confined.
std::vector<CoreStrg> vecnames(const CorePrcs& p, const CoreStrg& g) {
  std::vector<CoreStrg> out;
  if (!given(g) || !CoreFsys::confined(g)) return out;
  out.push_back(g);
  const CoreStrg vs = p.configuration().VECTORSUBPATH, ps = p.configuration().PROGRAMSUBPATH;
  if (vs.size() == 0) return out;
  const CoreStrg g2 = loadReplall(g, vs, ps);
  if (g2 != g) out.push_back(g2);
  return out;
}

// ldvec: the vector container folder + G under the names vecnames gives.
bool ldvec(CorePrcs& p, CoreFsys& into, const CoreStrg& folder, const CoreStrg& g, bool keep) {
  for (const CoreStrg& n : vecnames(p, g))
    if (ldcntr(p, into, folder + n, p.contextfiles(), keep)) return true;
  return false;
}

// altdirs: the alternative data paths that are given, in order, as the
// file lookup takes them.
void altdirs(const CorePrcs& p, CoreVect<CoreStrg>& alts) {
  uint32_t n = 0;
  for (const CoreStrg& d : p.configuration().altPaths)
    if (d.size() > 0) ++n;
  alts.resize(n);
  n = 0;
  for (const CoreStrg& d : p.configuration().altPaths)
    if (d.size() > 0) *alts.at(n++) = d;
}

// present: a file the instance may read is there to be opened.
bool present(const CorePrcs& p, const CoreStrg& path) { return p.inroot(path) && fexists(CoreStrg(""), path); }

// vechere: the vector container folder + G is there under one of its names.
bool vechere(const CorePrcs& p, const CoreStrg& folder, const CoreStrg& g) {
  for (const CoreStrg& n : vecnames(p, g))
    if (present(p, folder + n)) return true;
  return false;
}

}  // namespace

bool CorePrcs::ldpsm(int32_t slot, bool a, bool b, bool c) {
  logmsg(CoreStrg("ldpsm starts: ") + CoreStrg(static_cast<int>(slot)), 0, 2);
  proggen.raise();
  loadrate = samplerate;
  if (tlog.valid()) tlog->add(CoreStrg("Loading"));
  fromlib = 0;
  prevpatch = patchflag.load();
  patchflag.store(0);
  progslot = slot;
  bool result = false;
  LoadCtx x;
  const CoreStrg data = cfg.DATAPATH;
  try {
    if (!plib.valid() || !prog.valid() || !progfsys.valid()) missing(CoreStrg("no library"));
    progfsys->clear();
    x.file = plib->filnm(slot, x.alt, false);
    cachedflag = plib->cachm(slot) ? 1 : 0;
    x.guarded = plib->wascr(slot);
    if (slot == 0) {
      logmsg(CoreStrg("file-system manager starts (INIT)"), 1, 5);
      progfolder = data;
      const bool plain = CoreFsys::confined(x.file) && inroot(data + x.file) && plaindoc(data + x.file);
      if (iscontainer(x.file) && !plain) {
        x.guarded = true;
        logmsg(CoreStrg("file-system manager loads"), 1, 5);
        if (!CoreFsys::confined(x.file) || !datafsys.valid() ||
            !ldcntr(*this, *datafsys, data + x.file, ctxfsys, false))
          missing(x.file);
        if (!ldvec(*this, *datafsys, data, plib->vecfn(0, false), false)) missing(CoreStrg("vectors"));
        logmsg(CoreStrg("files checked"), 1, 5);
      }
      prog->setfsys(datafsys);
      x.text = plib->gettx(0, false);
      CoreXml_& doc = *static_cast<CoreXml_*>(progdoc.get());
      const CoreXmln* root = given(x.text) ? doc.parse(x.text) : nullptr;
      prog->slotsize = slotsize;
      logdoc(x.file, x.text, x.guarded);
      result = root != nullptr && prog->load_(root, true, false, b, true, 0, 0);
      logmsg(CoreStrg("loader starts"), 1, 5);
      prog->setfsys(progfsys);
    } else {
      patchflag.store(plib->ptchm(slot) ? 1 : 0);
      prevpatch = (prevpatch != 0 || patchflag.load() != 0) ? 1 : 0;
      progname = plib->name(slot);
      slotloaded.store(1);
      if (given(x.file) && patchflag == 0) {
        logmsg(CoreStrg("file-system manager starts"), 0, 5);
        fromfile = 1;
        if (!CoreFsys::confined(x.file)) missing(x.file);
        progfolder = data;
        if (plib->inmem(slot)) {
          x.text = plib->gettx(slot, false);
          fromlib = 1;
        } else {
          CoreVect<CoreStrg> alts;
          altdirs(*this, alts);
          CoreStrg found("");
          if (fsfind(data, alts, x.file, found)) progfolder = found;
          else progfolder = data;
          if (iscontainer(x.file) &&
              !(CoreFsys::confined(x.file) && inroot(progfolder + x.file) && plaindoc(progfolder + x.file))) {
            x.guarded = true;
            logmsg(CoreStrg("file-system manager loads (program)"), 1, 5);
            CoreStrg ratename = x.file;
            if (x.alt) {
              CoreStrg nm("");
              ratename = plib->altrt(slot, nm, static_cast<int32_t>(samplerate));
            }
            const CoreStrg sub = plib->path(slot);
            if (cfg.VECTORSUBPATHPRIORITARY != 0 && given(sub) && CoreFsys::confined(sub) &&
                CoreFsys::confined(ratename) && ctxfsys.valid()) {
              const CoreStrg own = ctxfsys->dir() + sub + CoreStrg("/") + filename(ratename, false);
              if (inroot(own) && fexists(CoreStrg(""), own)) {
                uint8_t existed = 0;
                ctxfsys->regit(existed, filename(ratename, false), false, true, true, false, true);
              }
            }
            bool loaded = false;
            if (x.alt && CoreFsys::confined(ratename) &&
                ldcntr(*this, *progfsys, progfolder + ratename, ctxfsys, false)) {
              loaded = true;
              x.file = ratename;
              plib->setfn(slot, filename(ratename, false));
              plib->reld(slot, true);
            }
            if (!loaded && !ldcntr(*this, *progfsys, progfolder + x.file, ctxfsys, false) && (x.alt || !c))
              missing(x.file);
          } else {
            progfsys->setdr(progfolder);
          }
          x.text = plib->gettx(slot, false);
        }
        logmsg(CoreStrg("files checked"), 1, 5);
        if (!given(x.text)) missing(CoreStrg("empty program text"));
        if (patches.valid()) patches->aptxt(x.text, filename(x.file, false));
        const CoreStrg own = plib->ptext(slot);
        if (given(own)) {
          CoreXml_ pd;
          if (const CoreXmln* pr = pd.parse(own)) x.text = patchvec(x.text, pr);
        }
        // Vectors.
        const CoreStrg g = plib->vecfn(slot, false);
        const CoreStrg sub = plib->path(slot);
        logmsg(CoreStrg("file-system manager loads (vector)"), 1, 5);
        bool vecok = false;
        if (!given(sub)) {
          vecok = ldvec(*this, *progfsys, progfolder, g, true);
        } else if (CoreFsys::confined(sub) && ctxfsys.valid()) {
          const CoreStrg pth = ctxfsys->dir() + sub + CoreStrg("/") + plib->vecfn(slot, true);
          vecok = ldcntr(*this, *progfsys, pth, ctxfsys, true);
        }
        if (!vecok && fromlib != 0) {
          const CoreStrg f = plib->ftext(slot);
          if (given(f) && inroot(f)) {
            CoreHndl<CoreFsys> tmp(new CoreFsys(pool));
            if (cntrload(*tmp, f, ctxfsys, false))
              vecok = progfsys->load(plib->vecfn(slot, true), kZero, true, tmp, false, nullptr, 0, false);
          }
        }
        if (!vecok) missing(CoreStrg("vectors ") + g);
        logmsg(CoreStrg("files checked"), 1, 5);
        logmsg(CoreStrg("loader starts"), 0, 5);
        CoreXml_& doc = *static_cast<CoreXml_*>(progdoc.get());
        const CoreXmln* root = doc.parse(x.text);
        prog->slotsize = slotsize;
        logdoc(x.file, x.text, x.guarded);
        prog->setfsys(progfsys);
        result = root != nullptr && prog->load_(root, false, a, b, true, inalign, outalign);
      }
    }
  } catch (const CoreAnsx& e) {
    logerr(e.msg(), 2);
    if (progfsys.valid()) progfsys->clear();
    result = false;
  } catch (...) {
    // Any other failure (a standard allocation failure among them) fails
    // the load the same way: the caller falls back as for a missing file.
    logerr(CoreStrg("program not loaded"), 2);
    if (progfsys.valid()) progfsys->clear();
    result = false;
  }
  nosave = x.guarded ? 1 : 0;
  if (progfsys.valid()) progfsys->unlex(CoreStrg(".WAV"));
  if (result) {
    // The installation logs its own bracketing lines.
    try {
      result = instl();
    } catch (const CoreAnsx& e) {
      logerr(e.msg(), 2);
      logmsg(CoreStrg("buffers allocation ends"), 1, 5);
      result = false;
    } catch (...) {
      logerr(CoreStrg("program not installed"), 2);
      logmsg(CoreStrg("buffers allocation ends"), 1, 5);
      result = false;
    }
  }
  if (pool.valid()) pool->stats();
  logmsg(CoreStrg("ldpsm ends"), 0, 2);
  loaddone = 1;
  if (!result) loadfailed = 1;
  return result;
}

bool CorePrcs::ldhas(int32_t slot, const CoreStrg& file, const CoreStrg& vec) {
  // As ldpsm reads a program the library holds in memory (a state's own
  // program among them): its name, then its vector container under the
  // data path or the slot's own path, else through the slot's further text.
  if (!given(file) || !CoreFsys::confined(file) || !given(vec)) return false;
  // A slot with a path of its own, or a further text naming a container, is
  // left to the load itself.
  if (slot >= 0 && (given(plib->path(slot)) || given(plib->ftext(slot)))) return true;
  return vechere(*this, cfg.DATAPATH, vec);
}

bool CorePrcs::ldhas(int32_t slot, bool c) {
  // As ldpsm: a used slot that is no patch, whose program file (a container
  // unless c lets it miss) and vector container are there.
  bool alt = false;
  const CoreStrg file = plib->filnm(slot, alt, false);
  if (!given(file) || plib->ptchm(slot) || !CoreFsys::confined(file)) return false;
  if (plib->inmem(slot)) return ldhas(slot, file, plib->vecfn(slot, false));
  CoreVect<CoreStrg> alts;
  altdirs(*this, alts);
  CoreStrg folder("");
  if (!fsfind(cfg.DATAPATH, alts, file, folder)) folder = cfg.DATAPATH;
  // A rate-specific container is looked for by the load itself.
  if (iscontainer(file) && !alt && !c && !present(*this, folder + file)) return false;
  const CoreStrg sub = plib->path(slot);
  if (!given(sub)) return vechere(*this, folder, plib->vecfn(slot, false));
  return CoreFsys::confined(sub) && ctxfsys.valid() &&
         present(*this, ctxfsys->dir() + sub + CoreStrg("/") + plib->vecfn(slot, true));
}
