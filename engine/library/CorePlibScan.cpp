// The library folder scan of a program library (CorePlib::scan): program
// files that no used slot holds, written as a SETUP document.
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

template <class T>
void putnm(CoreIndx<T>& set, const CoreStrg& name) {
  // Any entry of this name goes first, so a program met in several folders is held once.
  set.remov(name);
  set.insrt(name);
}

// "0" stands for no sub-path.
bool given(const CoreStrg& s) { return s.size() > 0 && s != CoreStrg("0"); }

// The listing log line: label:folder-count-pattern.
void loglst(const char* label, const CoreStrg& folder, int32_t n, const char* pattern) {
  logmsg(CoreStrg(label) + CoreStrg(":") + folder + CoreStrg("-") + CoreStrg(static_cast<int>(n)) + CoreStrg("-") +
             CoreStrg(pattern),
         0, 3);
}


}  // namespace

// Collects candidate names from all folders in one index, then writes those whose file name no
// used slot has. The lock is held throughout, so the slots can't change between the two steps.
void CorePlib::scan(int32_t write) {
  CoreLock hold(lock_);
  ixlod();
  // The index load above runs in any case; a scan that ends here leaves banktx_ as it was.
  if (write == 0 || sharedfs_ != 0) return;

  // Keyed by bare upper-case file name, so a file in any folder counts as held when a used slot
  // has a file of that name.
  CoreIndx<IxItem> existing;
  for (int32_t i = 0; i < static_cast<int32_t>(slots_.count()); ++i) {
    const CorePent& p = slots_.at(static_cast<uint32_t>(i));
    if (p.used != 0) putnm(existing, filename(p.file, true).upper());
  }
  CoreIndx<IxItem> found;
  scnset(args_.datadir, found);
  // Without alternative folders the sub-paths are also tried with nothing in front of them.
  if (args_.altdirs.empty()) scnset(CoreStrg(""), found);
  for (const CoreStrg& alt : args_.altdirs) scnset(alt, found);
  if (given(args_.famplugpath)) scnprs(slashes(args_.famplugpath), found);
  if (mcaton_ != 0 && mcat_.valid()) {
    const CoreStrg base = mcat_->folder();
    CoreStrg name, datasub;
    for (int32_t m = 0; mcat_->modat(m, name, datasub); ++m) {
      const CoreStrg dir = base + datasub;
      CoreVect<CoreStrg> files;
      int32_t n = 0;
      dirlist(dir, CoreStrg("*"), files, n, CoreStrg("0"));
      loglst("MODULESUBPATH", dir, n, "*");
      // The module name goes ahead of the file name and is split off again below as the sub-path.
      for (int32_t k = 0; k < n; ++k) putnm(found, name + CoreStrg("/") + files.at(static_cast<uint32_t>(k))->upper());
    }
  }

  CoreXml_ doc;
  doc.setrt(nullptr);
  CoreXmln* setup = new CoreXmln("SETUP");
  doc.root()->addch(setup);
  int32_t seq = 0;
  CoreStrg prev("");
  CoreLock ih(found.ilock);
  // The blocks are walked directly, hence the index's own lock; the walk ends at the block without
  // a successor, whose list is not read.
  for (auto* b = found.head.next; b != nullptr && b->next != nullptr; b = b->next) {
    for (int32_t k = 0; k < b->list.count(); ++k) {
      const IxItem* it = b->list.at(k);
      if (it == nullptr) continue;
      // F: the last path component; D: everything before it.
      const std::string fn = it->name.text();
      // "BANK.T2S/LEAD.T2P" gives cut 9, so f is "LEAD.T2P" and d is "BANK.T2S/"; a name without a
      // separator gives cut 0 and an empty d, and then no VECTORSUBPATH is written.
      const size_t cut = fn.find_last_of("/\\") == std::string::npos ? 0 : fn.find_last_of("/\\") + 1;
      const CoreStrg f(fn.substr(cut).c_str());
      const CoreStrg d(fn.substr(0, cut).c_str());
      if (!(f == prev || f == CoreStrg("NULL") || existing.find(filename(f, true)) != nullptr)) {
        CoreXmln* e = new CoreXmln("PROGRAM");
        setup->addch(e);
        // Counts written programs only, so the numbers run from 0 without gaps and are not slot
        // numbers.
        addkv(e, "SEQUENCE", CoreStrg(static_cast<int>(seq++)));
        addkv(e, "FILENAME", f);
        if (d.size() > 0) addkv(e, "VECTORSUBPATH", d);
      }
      // Set for skipped entries too: only a name equal to that of the entry just before is dropped
      // as a repeat.
      prev = f;
    }
  }
  // A SETUP without programs holds an empty value, so that it is written as
  // an element.
  if (seq == 0) setup->addch(new CoreXmln(""));
  // Set before the cache file is tried, so scntx has the new text even when wrok turns the file
  // down.
  banktx_ = doc.totxt(false, false);
  const CoreStrg cache = args_.datadir + args_.setupsub + CoreStrg("~scanboot.xml");
  if (wrok(cache)) savef(cache, doc.totxt(true, false), true);
}

// The folder is put straight in front of each sub-path, so it must bring its own trailing
// separator, or be empty.
void CorePlib::scnset(const CoreStrg& folder, CoreIndx<IxItem>& found) {
  static const char* const kProgPats[2] = {"*.XML", "*.T2P"};
  for (const char* pat : kProgPats) {
    CoreVect<CoreStrg> files;
    int32_t n = 0;
    dirlist(folder + args_.progsub, CoreStrg(pat), files, n, CoreStrg("0"));
    for (int32_t k = 0; k < n; ++k) putnm(found, filename(*files.at(static_cast<uint32_t>(k)), true).upper());
  }
  if (given(args_.famsub)) {
    const CoreStrg dir = slashes(folder + args_.famsub);
    CoreVect<CoreStrg> files;
    int32_t n = 0;
    dirlist(dir, CoreStrg("*.T2S"), files, n, CoreStrg("0"));
    loglst("KAVROSUBPATH", dir, n, "*.T2S");
    for (int32_t k = 0; k < n; ++k) {
      const CoreStrg cn = files.at(static_cast<uint32_t>(k))->upper();
      CoreList<CoreStrg> ents;
      cntls(args_.pool, folder + args_.famsub + cn, CoreStrg(".T2P"), ents);
      for (int32_t e = 0; e < ents.count(); ++e) {
        const CoreStrg* en = ents.at(e);
        if (en == nullptr) continue;
        // Entry names come from shared files: one that would leave its
        // container's folder is never offered as a program.
        if (!CoreFsys::confined(*en)) {
          logmsg(CoreStrg("Container entry refused: ") + cn + CoreStrg("/") + *en, 0, 2);
          continue;
        }
        // The container's name stays in front, as its entries can only be found through it; scan
        // writes it as VECTORSUBPATH.
        putnm(found, cn + CoreStrg("/") + en->upper());
      }
    }
  }
  if (given(args_.famplugsub)) scnprs(slashes(folder + args_.famplugsub), found);
}

void CorePlib::scnprs(const CoreStrg& dir, CoreIndx<IxItem>& found) {
  CoreVect<CoreStrg> files;
  int32_t n = 0;
  dirlist(dir, CoreStrg("*.XML"), files, n, CoreStrg("0"));
  loglst("KAVROPLUGINSUBPATH", dir, n, "*.XML");
  // The added ending keeps a plug-in preset apart from a program file of the same name in the
  // index.
  for (int32_t k = 0; k < n; ++k)
    putnm(found, filename(*files.at(static_cast<uint32_t>(k)), true).upper() + CoreStrg(".KVP"));
}

// Gives the result of the last scan that got as far as writing one.
CoreStrg CorePlib::scntx() {
  CoreLock hold(lock_);
  return banktx_;
}
