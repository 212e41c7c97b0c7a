// Bank loading of an engine instance: a bank text merged into the setup
// document and reloaded into the program library (ldstx), the bank load of
// text setting 494 with the reselection it may call for (bkset), an add-on's
// bank found in its container or folder (ldadd), and the description edit of
// a one-entry program container (cdesc).
//
// The bank-load cell serialises marked loads with the reselection: its second
// lock is held from the start of the load until the cell is cleared, which
// the scope guards below do on every path, thrown ones included.
#include "engine/core/CorePrcs.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/DocMerge.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/program/ProgWrite.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// loadable: a bank text worth loading (not "0", not empty, a live text).
bool loadable(const CoreStrg& t) { return t.tagged() && t.size() > 0 && t != CoreStrg("0"); }

// CellGuard: clears the bank-load cell when the scope ends, unless kept.
class CellGuard {
 public:
  explicit CellGuard(CorePrcs& p) noexcept : p_(p) {}
  ~CellGuard() {
    if (!keep_) p_.bkdone();
  }
  CellGuard(const CellGuard&) = delete;
  CellGuard& operator=(const CellGuard&) = delete;
  void keep(bool on) noexcept { keep_ = on; }

 private:
  CorePrcs& p_;
  bool keep_ = false;
};

}  // namespace

void CorePrcs::bkdone() noexcept {
  bankcell.store(0);
  bankcell.ownerLock().relse();
}

bool CorePrcs::ldstx(CoreStrg t, bool noresel, bool unmarked) {
  if (!loadable(t)) return false;
  if (!unmarked) {
    bankcell.ownerLock().acqre();
    bankcell.store(1);
  }
  // An unmarked load never holds the cell: its guard starts kept.
  CellGuard guard(*this);
  guard.keep(unmarked);

  CoreHndl<CoreXml_> doc(new CoreXml_());
  CoreXmln* root = doc->parse(t);
  if (setupdoc.valid()) {
    seqsync(root, setupdoc->root(), CoreStrg("SETUP"));
  } else if (root != nullptr) {
    setupdoc = doc;
  }
  const bool changed = plib.valid() && plib->rldbk(t, curslot, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, cfg.LAZYLOADING);
  if (unmarked) return false;
  txput(lastbank, t);
  const bool reselect = changed && !noresel;
  guard.keep(reselect);
  return reselect;
}

void CorePrcs::bkfin() {
  CellGuard guard(*this);
  if (bankcell.value() == 1) selpr(curslot, false, false, false, false, true);
}

void CorePrcs::bkset(CoreStrg t) {
  if (ldstx(t, false, false)) bkfin();
}

bool CorePrcs::ldadd(CoreStrg name, bool unmarked) {
  if (!name.tagged() || name.size() <= 0 || addondir.size() <= 0) return false;
  if (!CoreFsys::confined(name)) {
    logerr(CoreStrg("ldadd: refused add-on name: ") + name, 1);
    return false;
  }
  CoreStrg text("0");
  if (fileext(name) == CoreStrg(".T2S")) {
    CoreFsys fs(pool);
    // The entry's whole bytes: a text read of a memory item leaves its last
    // byte out, which would cut the bank's closing tag.
    if (fs.ldfil(addondir + pathrpl(name, CoreStrg(".T2S")))) {
      const int32_t id = fs.getid(setupname);
      if (id >= 0 && fs.inmem(id)) text = fs.bytes(id);
    }
  } else {
    const CoreStrg dir = addondir + name + CoreStrg("/");
    if (fexists(dir, setupname)) text = readtxt(dir + setupname);
  }
  if (!loadable(text)) return false;
  return ldstx(text, false, unmarked);
}

bool CorePrcs::cdesc(CoreHndl<CorePool> pool, const CoreStrg& path, const CoreStrg& desc) {
  auto refuse = [&](const char* why) {
    logerr(CoreStrg("cdesc: ") + CoreStrg(why) + CoreStrg(": ") + path, 1);
    return false;
  };
  CoreFsys fs(pool);
  if (!fs.ldfil(path)) return refuse("container not read");
  // The engine writes one entry per container and its save writes one entry
  // back, so a container holding more would lose the rest.
  if (fs.count() != 1) return refuse("container holds more than one entry");
  int32_t id = -1;
  const CoreStrg entry = fs.rowit(0, id);
  if (id < 0 || entry.upper().find(filename(path, true).upper()) == 0) return refuse("no program entry");
  CoreHndl<CoreXmlb> doc(new CoreXml_());
  if (doc->parse(fs.bytes(id)) == nullptr) return refuse("entry is no document");
  ProgWrite(doc).key({CoreStrg("PROGRAM")}, CoreStrg("DESCRIPTION"), desc);
  const CoreStrg text = doc->totxt(false, false);
  fs.setit(id, reinterpret_cast<const uint8_t*>(text.text()), text.size(), false, CoreStrg("0"), true, false);
  if (!fs.save(path, CoreHndl<CoreBstr>(), 1, 2)) return refuse("container not saved");
  return true;
}
