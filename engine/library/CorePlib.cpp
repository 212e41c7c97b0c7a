/*
 * Keeps a program library in numbered slots, grouped into banks of one hundred, and fills them
 * from bank documents, program files, containers, cached headers or text handed in. Loading a bank
 * sorts its entries, gives each accepted one a slot, and then either reads the program at once or
 * registers it for a first read when its text is requested. A read finds the file, turns it into
 * document text and copies its header fields into the slot. The string "0" stands for "none" in
 * names and sub-paths. Public calls take the lock, while the helpers below them expect it to be
 * held already.
 */
#include "engine/library/CorePlib.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// Trimmed and upper-cased, "0" counting as empty.
CoreStrg normnm(const CoreStrg& s) {
  // " lead " becomes "LEAD", while "0" and " 0 " both become empty, so a name lookup treats them
  // like a blank name.
  const CoreStrg t = s.trim().upper();
  return t == CoreStrg("0") ? CoreStrg("") : t;
}

// Unlike normnm, this leaves "0" as it is, because file names are compared without a special
// "none" value.
CoreStrg fileky(const CoreStrg& s) { return s.trim().upper(); }

// The path with its extension replaced by `ext`, kept in the case given.
CoreStrg withext(const CoreStrg& path, const char* ext) { return pathrpl(path, CoreStrg("")) + CoreStrg(ext); }

// A new empty plain document.
CoreHndl<CoreXmlb> newdoc() { return CoreHndl<CoreXmlb>(new CoreXml_()); }

}  // namespace

// Either borrows the caller's file-system manager or makes one of its own that is limited to the
// data folders. That choice also settles sharedfs_, which the cache setting below and the order of
// places searched by rdt2p depend on.
CorePlib::CorePlib(const PlibArgs& args) : args_(args) {
  if (args_.fsys.valid()) {
    fsys_ = args_.fsys;
    sharedfs_ = 1;
  } else {
    fsys_ = CoreHndl<CoreFsys>(new CoreFsys(args_.pool));
    fsys_->setdr(args_.datadir);
    // Its disk reads keep to the data folders, as locate does.
    std::vector<std::string> roots;
    if (args_.datadir.size() > 0) roots.emplace_back(args_.datadir.text());
    for (const CoreStrg& d : args_.altdirs)
      if (d.size() > 0) roots.emplace_back(d.text());
    fsys_->setrr(std::move(roots));
  }
  cachedir_ = args_.datadir + args_.cachesub;
  // With a borrowed manager the header cache stays off whatever the arguments say, so sharedfs_
  // must be settled before this line.
  cacheon_ = static_cast<uint8_t>(args_.cacheon != 0 && sharedfs_ == 0 ? 1 : 0);
  // The cache folder is made inside an existing data folder only; a missing
  // data folder is never created.
  if (cacheon_ != 0 && cachedir_.size() > 0 && !direxist(cachedir_.text()) && direxist(args_.datadir.text()))
    mkdirs(cachedir_);
  // The list file exists only when both options are set, so lstf_ may be null and has to be tested
  // before use.
  if (args_.cache2nd != 0 && args_.cachecsv != 0) {
    lstf_ = std::make_unique<CoreTxtf>();
    lstpath_ = pathrpl(cachedir_ + CoreStrg("~2ndlevel.xml"), CoreStrg(".CSV"));
  }
  trnew();
}

CorePlib::CorePlib(const CoreHndl<CorePlib>& source, bool leave) : CorePlib(source.get(), leave) {}

// Takes just the pool and the famplugpath from the source's arguments, then copies slot by slot at
// the same indices. A null source gives an empty library. The source's count is read once, so
// slots added to it during the copy are not picked up.
CorePlib::CorePlib(CorePlib* source, bool leave) {
  trnew();
  if (source == nullptr) return;
  args_.pool = source->args_.pool;
  args_.famplugpath = source->args_.famplugpath;
  const int32_t n = source->count();
  if (n > 0) slots_.grow(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) cpyfr(i, i, source, leave);
}

// A library whose ixload_ is set is copied without its documents, since the flag becomes the
// `leave` argument that cpyin tests.
CoreHndl<PlibFace> CorePlib::rccpy() { return CoreHndl<PlibFace>(new CorePlib(this, ixload_ != 0)); }

CorePlib::~CorePlib() {
  clral();
  slots_.clear();
}

// Bounds check for slot indices. An index above the present count but not above maxsl_ is not
// refused. It takes no lock, so the caller must hold lock_ for as long as it uses the pointer.
CorePent* CorePlib::slot(int32_t i) {
  if (i < 0 || i > maxsl_) {
    logmsg(CoreStrg("Program slot refused: ") + CoreStrg(static_cast<int>(i)), 0, 2);
    return nullptr;
  }
  return &slots_.at(static_cast<uint32_t>(i));
}

// Gives null both for a refused index and for an empty slot, so callers need one test before they
// fall back to their default answer.
CorePent* CorePlib::usedsl(int32_t i) {
  CorePent* p = slot(i);
  return p != nullptr && p->used != 0 ? p : nullptr;
}

int32_t CorePlib::count() {
  CoreLock hold(lock_);
  return static_cast<int32_t>(slots_.count());
}

// Expects lock_ to be held, and does nothing on a slot that is already unused. Dropping the two
// document handles here also ends the shortcut in settx, which compares them.
void CorePlib::clrsl(int32_t i) {
  if (i < 0) return;
  CorePent* p = slot(i);
  if (p == nullptr || p->used == 0) return;
  p->used = p->hdronly = p->crypted = p->valreq = p->preset = p->deferred = p->module = 0;
  p->name = CoreStrg("");
  for (CoreStrg& c : p->cat) c = CoreStrg("");
  p->descr = CoreStrg("");
  p->vendor = CoreStrg("");
  p->source = CoreStrg("");
  p->cached = CoreStrg("");
  // "0" and not an empty string: vecof and the filnm methods compare against "0" to decide whether
  // a separate name was given.
  p->vecfile = CoreStrg("0");
  p->altfile = CoreStrg("0");
  p->doc = CoreHndl<CoreXmlb>();
  p->setdoc = CoreHndl<CoreXmlb>();
  p->settext = CoreStrg("");
}

void CorePlib::clear(int32_t i) {
  CoreLock hold(lock_);
  clrsl(i);
}

// Bank b covers slots 100*b to 100*b+99, so bank 2 is 200 to 299. The last bank may be cut short
// by maxsl_.
void CorePlib::clrbk(int32_t b) {
  if (b < 0 || b > maxsl_ / 100) {
    logmsg(CoreStrg("Program bank refused: ") + CoreStrg(static_cast<int>(b)), 0, 2);
    return;
  }
  CoreLock hold(lock_);
  for (int32_t i = 100 * b; i < 100 * b + 100; ++i) {
    if (i > maxsl_) break;
    slot(i);
    clrsl(i);
  }
}

int32_t CorePlib::clral() {
  int32_t n;
  {
    // The lock is held for the count alone and released before the loop, because clrbk takes it
    // again and it is not re-entrant.
    CoreLock hold(lock_);
    // Rounds up to whole banks: 100 slots give 99/100+1 = 1 and 101 give 2. With no slots, -1/100
    // truncates to 0, so the result is still 1 and bank 0 is cleared.
    n = (static_cast<int32_t>(slots_.count()) - 1) / 100 + 1;
  }
  for (int32_t b = 0; b < n; ++b) clrbk(b);
  return n;
}

// Clears the target first, so nothing of its former document or settext survives. Equal or
// negative indices are ignored; without that test a copy onto itself would clear the slot before
// reading it.
void CorePlib::copys(int32_t a, int32_t b, bool move) {
  if (a < 0 || b < 0 || a == b) return;
  CoreLock hold(lock_);
  CorePent* s = slot(a);
  CorePent* t = slot(b);
  if (s == nullptr || t == nullptr) return;
  clrsl(b);
  t->used = s->used;
  t->hdronly = s->hdronly;
  t->crypted = s->crypted;
  t->valreq = s->valreq;
  t->name = s->name;
  t->file = s->file;
  t->vecfile = s->vecfile;
  for (int k = 0; k < 3; ++k) t->cat[k] = s->cat[k];
  t->descr = s->descr;
  t->vendor = s->vendor;
  t->source = s->source;
  t->cached = s->cached;
  // A move hands over the document handle itself and empties the source, so the tree is not parsed
  // again.
  if (move) {
    t->doc = s->doc;
    s->used = s->hdronly = s->valreq = 0;
    s->doc = CoreHndl<CoreXmlb>();
    s->setdoc = CoreHndl<CoreXmlb>();
    s->name = s->file = s->vecfile = s->descr = s->vendor = s->source = s->cached = CoreStrg("");
    for (CoreStrg& c : s->cat) c = CoreStrg("");
    return;
  }
  // A copy goes through text into a new document, so that later changes to one slot's tree do not
  // show in the other.
  if (s->doc.valid()) {
    CoreHndl<CoreXmlb> d = newdoc();
    d->parse(s->doc->totxt(false, false));
    t->doc = d;
  }
}

// Answers maxsl_ + 1 when every slot is taken, so the result has to be checked before it is used
// as an index.
int32_t CorePlib::frstf() {
  CoreLock hold(lock_);
  int32_t i = 0;
  while (i <= maxsl_ && slots_.at(static_cast<uint32_t>(i)).used != 0) ++i;
  return i;
}

int32_t CorePlib::nused() {
  CoreLock hold(lock_);
  int32_t n = 0;
  for (uint32_t i = 0; i < slots_.count(); ++i) n += slots_.at(i).used != 0 ? 1 : 0;
  return n;
}

// Counts from slot 0 up to the first gap. With slots 0, 1 and 3 used this gives 2, while nused
// gives 3.
int32_t CorePlib::inrow() {
  CoreLock hold(lock_);
  int32_t n = 0;
  while (static_cast<uint32_t>(n) < slots_.count() && slots_.at(static_cast<uint32_t>(n)).used != 0) ++n;
  return n;
}

// Takes no lock; fndlk is the locked entry. The lowest matching slot wins when names repeat.
// Without `exact`, both sides go through normnm, so "lead" finds " LEAD ", and a blank name finds
// the first used slot whose name is blank or "0".
int32_t CorePlib::fndnm(CoreStrg name, bool exact) {
  if (name == CoreStrg("0")) return -1;
  const CoreStrg key = exact ? name : normnm(name);
  for (uint32_t i = 0; i < slots_.count(); ++i) {
    const CorePent& p = slots_.at(i);
    if (p.used == 0) continue;
    if ((exact ? p.name : normnm(p.name)) == key) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CorePlib::fndlk(CoreStrg name, bool exact) {
  CoreLock hold(lock_);
  return fndnm(name, exact);
}

// The slot in `pref` is tried first, so that when several slots hold the same file the caller
// keeps the one it already means. Otherwise the lowest match is answered, or -1. Takes no lock.
int32_t CorePlib::fndfl(CoreStrg file, int32_t pref) {
  const CoreStrg key = fileky(file);
  if (pref >= 0 && static_cast<uint32_t>(pref) < slots_.count()) {
    const CorePent& p = slots_.at(static_cast<uint32_t>(pref));
    if (p.used != 0 && fileky(p.file) == key) return pref;
  }
  for (uint32_t i = 0; i < slots_.count(); ++i) {
    const CorePent& p = slots_.at(i);
    if (p.used != 0 && fileky(p.file) == key) return static_cast<int32_t>(i);
  }
  return -1;
}

// Categories are kept as at most three upper-case characters unless notruncate is set: " bass "
// becomes "BAS". It reads args_ alone and takes no lock, which lets sethd call it before locking.
CoreStrg CorePlib::ctnrm(CoreStrg text) const {
  const CoreStrg t = text.trim().upper();
  if (args_.notruncate != 0 || text == CoreStrg("0")) return t;
  return t.size() > 3 ? t.mid(1, 3) : t;
}

// Walks from `start` in steps of `step` to a used slot, with up to three category levels to match.
// A null filter, a count of zero or less, or "0" as the first level means that any used slot will
// do. An empty library answers `start` unchanged.
int32_t CorePlib::setsl(int32_t start, int16_t step, const CoreStrg* filter, int32_t n) {
  const bool active = filter != nullptr && n > 0 && filter[0] != CoreStrg("0");
  // Both want and a slot's cat have three elements, so a larger count would read past them.
  if (n > 3) n = 3;
  CoreStrg want[3];
  if (active)
    for (int32_t k = 0; k < n; ++k) want[k] = filter[k].trim();
  CoreLock hold(lock_);
  const int32_t cnt = static_cast<int32_t>(slots_.count());
  if (cnt == 0) return start;
  // Out-of-range starts wrap round: with 10 slots, 12 becomes 0 and -1 becomes 9.
  if (start >= cnt) start = 0;
  if (start < 0) start = cnt - 1;
  if (step == 0) step = 1;
  auto match = [&](int32_t i) {
    const CorePent& p = slots_.at(static_cast<uint32_t>(i));
    if (p.used == 0) return false;
    if (active)
      for (int32_t k = 0; k < n; ++k)
        if (want[k] != p.cat[k].upper().trim()) return false;
    return true;
  };
  int32_t i = start;
  // Each restart at slot 0 is one pass; two passes reach every slot that a
  // positive step can reach, so a walk that found nothing by then answers the
  // start slot.
  for (int32_t passes = 0; passes < 3;) {
    if (match(i)) return i;
    i += step;
    if (i >= 0 && i < cnt) continue;
    if (active) {
      if (i >= cnt) return 0;
      i = 0;
      step = 1;
    } else {
      i = 0;
    }
    ++passes;
  }
  return start;
}

// Expects the lock of this library to be held; the target may belong to another one. With `leave`
// set the target's document is not touched, otherwise the target gets its own tree parsed from the
// source's text.
void CorePlib::cpyin(int32_t i, CorePent& t, bool leave) {
  if (i < 0) return;
  CorePent* s = slot(i);
  if (s == nullptr || s == &t) return;
  t.used = s->used;
  t.hdronly = s->hdronly;
  t.crypted = s->crypted;
  t.valreq = s->valreq;
  t.preset = s->preset;
  t.deferred = s->deferred;
  t.module = s->module;
  t.name = s->name;
  for (int k = 0; k < 3; ++k) t.cat[k] = s->cat[k];
  t.descr = s->descr;
  t.vendor = s->vendor;
  t.file = s->file;
  t.vecfile = s->vecfile;
  t.source = s->source;
  t.cached = s->cached;
  t.entvec = s->entvec;
  t.entpatch = s->entpatch;
  t.altfile = s->altfile;
  t.plugfile = s->plugfile;
  t.modname = s->modname;
  if (!leave && s->doc.valid() && s->doc->root() != nullptr) {
    CoreHndl<CoreXmlb> d = newdoc();
    d->parse(s->doc->totxt(false, false));
    t.doc = d;
  }
}

void CorePlib::cpyto(int32_t i, CorePent& target, bool leave) {
  CoreLock hold(lock_);
  cpyin(i, target, leave);
}

void CorePlib::cpyfr(int32_t i, int32_t j, CoreHndl<CorePlib> source, bool leave) { cpyfr(i, j, source.get(), leave); }

// A face that is not a CorePlib turns into a null pointer here, and the overload below then
// returns without changing anything.
void CorePlib::cpyfr(int32_t i, int32_t j, PlibFace& source, bool leave) {
  cpyfr(i, j, dynamic_cast<CorePlib*>(&source), leave);
}

void CorePlib::cpyfr(int32_t i, int32_t j, CorePlib* src, bool leave) {
  if (i < 0 || j < 0 || src == nullptr) return;
  if (src == this && i == j) return;
  CoreLock hold(lock_);
  CorePent* t = slot(i);
  if (t == nullptr) return;
  // Within one library the lock is taken once. Going on to lock src->lock_ would take the same
  // non-re-entrant lock a second time.
  if (src == this) {
    CorePent* s = slot(j);
    if (s == nullptr) return;
    if (s->used != 0) cpyin(j, *t, leave);
    else t->used = 0;
    return;
  }
  // Lock order: this library, then the source.
  CoreLock shold(src->lock_);
  CorePent* s = src->slot(j);
  if (s == nullptr) return;
  if (s->used != 0) src->cpyin(j, *t, leave);
  else t->used = 0;
}

// Tells whether a path lies below one of the plug folders: famplugsub under the data folder and
// the alternative folders, or famplugpath. Both sides are resolved through links and ".." first,
// since the comparison itself is a plain text prefix. A path that cannot be resolved is refused,
// while a root that cannot be resolved is skipped.
bool CorePlib::definitionok(CoreStrg path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::path(plat::resolvePath(path.text())), ec);
  if (ec || path.size() <= 0) return false;
  std::vector<CoreStrg> roots;
  if (args_.famplugsub != CoreStrg("0")) {
    roots.push_back(args_.datadir + args_.famplugsub);
    for (const CoreStrg& d : args_.altdirs) roots.push_back(d + args_.famplugsub);
  }
  if (args_.famplugpath != CoreStrg("0") && args_.famplugpath.size() > 0) roots.push_back(args_.famplugpath);
  for (const CoreStrg& r : roots) {
    if (r.size() <= 0) continue;
    const fs::path root = fs::weakly_canonical(fs::path(plat::resolvePath(r.text())), ec);
    if (ec) continue;
    const std::string rs = root.string();
    const std::string ps = real.string();
    // The closing slash makes the prefix end at a folder boundary: root "/d/fam" becomes
    // "/d/fam/", which "/d/family/x" does not start with. The size test below also rules out the
    // root itself.
    const std::string base = rs.empty() || rs.back() == '/' ? rs : rs + "/";
    if (ps.size() > base.size() && ps.compare(0, base.size(), base) == 0) return true;
  }
  return false;
}

// The answer says whether slot i now names another file, not whether the load succeeded. A
// negative i therefore always gives false. orgfn and ldbnk lock for themselves, so the lock must
// not be held here.
bool CorePlib::rldbk(CoreStrg text, int32_t i, double ratekhz, double forced, uint8_t lazy) {
  try {
    const CoreStrg before = i >= 0 ? orgfn(i) : CoreStrg("");
    ldbnk(CoreStrg("0"), 0, 0, ratekhz, forced, lazy, 1, text);
    const CoreStrg after = i >= 0 ? orgfn(i) : CoreStrg("");
    return before != after;
  } catch (...) {
    return false;
  }
}

void CorePlib::clrfl(bool keep) {
  if (keep) return;
  CoreLock hold(lock_);
  const int32_t n = static_cast<int32_t>(slots_.count());
  // Starts at 1, so slot 0 keeps its program even when it is marked valreq.
  for (int32_t i = 1; i < n; ++i)
    if (slots_.at(static_cast<uint32_t>(i)).valreq != 0) clrsl(i);
}

// The text is only stored. It is parsed when ldbnk is called with "0" for both its name and its
// text.
void CorePlib::setbt(CoreStrg text) {
  CoreLock hold(lock_);
  banktx_ = text;
}

// The slot of the entry most recently placed with a nonzero LOAD. When a bank marks several, the
// last in sorted order wins; when it marks none, the earlier value stays.
int32_t CorePlib::toload() {
  CoreLock hold(lock_);
  return toload_;
}

namespace {

// One entry of a bank document.
struct BankEnt {
  CoreStrg file{"0"};
  int32_t seq = 0;
  bool load = false;
  CoreStrg vecsub{"0"};
  CoreStrg patch{"0"};
};

// The exchange sort of a bank's entries by SEQUENCE (each position takes
// every later entry that is smaller than the one it holds now) decides the
// order of entries with equal numbers, so that order is kept: an ordered
// document (a scan's, one without numbers) stays as it is, entries with
// distinct numbers are sorted, and entries with repeated numbers out of order
// go through the exchange sort itself, on indices, when there are few enough
// for its square cost. A larger document of that kind keeps document order
// among equal numbers, so that no bank takes more than n log n steps.
constexpr std::size_t kExchangeLimit = 2048;

void bankorder(std::vector<BankEnt>& ents) {
  const std::size_t n = ents.size();
  bool ordered = true;
  for (std::size_t i = 1; i < n && ordered; ++i) ordered = ents[i - 1].seq <= ents[i].seq;
  if (ordered) return;
  std::vector<std::size_t> at(n);
  for (std::size_t i = 0; i < n; ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return ents[a].seq < ents[b].seq; });
  // After the stable sort equal numbers are neighbours, so comparing adjacent pairs is enough to
  // find a repetition.
  bool repeated = false;
  for (std::size_t i = 1; i < n && !repeated; ++i) repeated = ents[at[i - 1]].seq == ents[at[i]].seq;
  // Starts again from document order, because the exchange sort's result depends on it. For
  // entries a, b, c numbered 3, 3, 1 it swaps a with c and gives c, b, a, where the stable sort
  // gave c, a, b.
  if (repeated && n <= kExchangeLimit) {
    for (std::size_t i = 0; i < n; ++i) at[i] = i;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (ents[at[j]].seq < ents[at[i]].seq) std::swap(at[i], at[j]);
  }
  std::vector<BankEnt> sorted;
  sorted.reserve(n);
  // The index list names each entry once, so moving out of ents cannot take the same entry twice.
  for (std::size_t i : at) sorted.push_back(std::move(ents[i]));
  ents.swap(sorted);
}

}  // namespace

// Reads a bank from `text`, from the stored bank text when both text and name are "0", or else
// from a file below setupsub. SEQUENCE is the slot number itself for `text`; for the other sources
// it only sets the order in which free slots are filled. True means that the bank document was
// read: single programs may still have been refused or have failed, which shows in the log.
bool CorePlib::ldbnk(CoreStrg name, int32_t bank, uint8_t clear, double ratekhz, double forced, uint8_t lazy,
                     uint8_t flag, CoreStrg text) {
  if (bank < 0 || bank > maxsl_ / 100) {
    logmsg(CoreStrg("Program bank refused: ") + CoreStrg(static_cast<int>(bank)), 0, 2);
    return false;
  }
  const bool bytext = text != CoreStrg("0");
  if (!bytext && name != CoreStrg("0") && !CoreFsys::confined(name)) {
    logmsg(CoreStrg("Bank file name refused: ") + name, 0, 2);
    return false;
  }
  // The range test comes before the cast, so an oversized or NaN rate becomes 0, which turns the
  // $RATEKHZ substitution off. Fractions are dropped: 44.1 gives 44.
  const int32_t rate = ratekhz >= 1 && ratekhz < 32768 ? static_cast<int32_t>(ratekhz) : 0;
  CoreLock hold(lock_);
  // The search for free slots begins at the bank's first slot, 200 for bank 2. It is not stopped
  // at the bank's end, so a full bank lets entries run on into the next one.
  cursor_ = 100 * bank;
  if (clear != 0)
    for (int32_t i = 100 * bank; i < 100 * bank + 100 && i <= maxsl_; ++i) {
      slot(i);
      clrsl(i);
    }
  try {
    CoreHndl<CoreXml_> doc(new CoreXml_());
    CoreXmln* root = nullptr;
    if (bytext) root = doc->parse(text);
    else if (name == CoreStrg("0")) root = doc->parse(banktx_);
    else root = fsys_->ldxml(doc, args_.setupsub + name);
    if (root == nullptr || !root->haskv(CoreStrg("SETUP"))) {
      logmsg(CoreStrg("Bank without SETUP: ") + (bytext ? CoreStrg("(text)") : name), 0, 2);
      return false;
    }
    CoreXmln* setup = root->findc(CoreStrg("SETUP"));
    std::vector<BankEnt> ents;
    for (int32_t c = 0; c < setup->nkids(); ++c) {
      CoreXmln* e = setup->kid(c);
      if (e == nullptr || e->name.trim().upper() != CoreStrg("PROGRAM")) continue;
      BankEnt b;
      b.file = e->valrw(CoreStrg("FILENAME")).trim();
      b.seq = e->getid(CoreStrg("SEQUENCE"), 0);
      b.load = e->getid(CoreStrg("LOAD"), 0) != 0;
      if (e->haskv(CoreStrg("VECTORSUBPATH"))) b.vecsub = e->getst(CoreStrg("VECTORSUBPATH"));
      // The PATCH element is put under a document of its own so that it can be kept as separate
      // text, which readp later receives with the entry.
      if (CoreXmln* patch = e->takec(CoreStrg("PATCH"))) {
        CoreXml_ pd;
        pd.setrt(nullptr);
        pd.root()->addch(patch);
        b.patch = pd.totxt(false, false);
      }
      ents.push_back(b);
    }
    const int32_t n = static_cast<int32_t>(ents.size());
    bankorder(ents);
    for (int32_t k = 0; k < n; ++k) {
      const BankEnt& b = ents[k];
      // Names come from the document, so each entry is checked on its own. A refused one is
      // skipped and the rest still load.
      if (!CoreFsys::confined(b.file) || (b.vecsub != CoreStrg("0") && !CoreFsys::confined(b.vecsub))) {
        logmsg(CoreStrg("Bank entry refused: ") + b.file + CoreStrg(" ") + b.vecsub, 0, 2);
        continue;
      }
      CoreStrg rd = b.file;
      bool replaced = false;
      // find counts from 1 and gives 0 when nothing is found. At rate 48, "LEAD$RATEKHZ.XML" is
      // read as "LEAD48.XML".
      if (rate >= 1 && b.file.find(CoreStrg("$RATEKHZ")) > 0) {
        rd = replall(b.file, CoreStrg("$RATEKHZ"), CoreStrg(static_cast<int>(rate)));
        replaced = true;
      }
      int32_t at;
      if (bytext) {
        at = b.seq;
        if (at < 0) break;
        if (at > maxsl_) {
          logmsg(CoreStrg("Program slot refused: ") + CoreStrg(static_cast<int>(at)), 0, 2);
          continue;
        }
        clrsl(at);
      } else {
        while (cursor_ >= 0 && cursor_ <= maxsl_ && slots_.at(static_cast<uint32_t>(cursor_)).used != 0) ++cursor_;
        at = cursor_;
        if (at > maxsl_) {
          logmsg(CoreStrg("Program slot refused: ") + CoreStrg(static_cast<int>(at)), 0, 2);
          break;
        }
      }
      CorePent* p = slot(at);
      if (p == nullptr) break;
      if (b.load) toload_ = at;
      // The pattern is kept with $RATEKHZ still in it, so that filnm and altrt can build the file
      // name for another rate later.
      if (replaced && forced == 0) p->altfile = b.file;
      logmsg(CoreStrg("caching file ") + CoreStrg(static_cast<int>(k + 1)) + CoreStrg("/") +
                 CoreStrg(static_cast<int>(n)) + CoreStrg(": ") + rd,
             0, 2);
      // Slot 0 is read at once even in a lazy load. The other slots of a lazy load are just
      // registered, and gettx reads them on first use.
      if (at == 0 || lazy == 0) {
        if (cacheon_ != 0 && chred(at, rd, b.vecsub)) {
          // The entry's sub-path and patch are stored after a cache hit too, because gettx and
          // reld pass them on when they read the full program.
          p->entvec = b.vecsub;
          p->entpatch = b.patch;
          p->deferred = 0;
          if (p->vecfile == CoreStrg("0")) p->vecfile = p->file;
        } else {
          if (cacheon_ != 0) clrsl(at);
          if (!readp(at, rd, b.vecsub, args_.cache2nd, flag != 0, b.patch)) logerr(rd, 3);
          else if (cacheon_ != 0) chwrt(at, false, false);
        }
      } else {
        regsl(at, rd, b.vecsub, b.patch);
      }
    }
    // The index is saved once, after all entries, and not for each program.
    if (cacheon_ != 0) ixsav();
    return true;
  } catch (...) {
    // Malformed documents throw the engine's own exception, not a standard
    // one: it too means the bank was not read.
    logmsg(CoreStrg("Bank not read: ") + (bytext ? CoreStrg("(text)") : name), 0, 2);
    return false;
  }
}

// Fills a slot without opening the file. hdronly makes gettx read the program on first use, and
// deferred makes it pass the stored vector sub-path along. Until then the name is taken from the
// file name.
void CorePlib::regsl(int32_t i, CoreStrg file, CoreStrg vecsub, CoreStrg patch) {
  if (i < 0) return;
  CorePent* p = slot(i);
  if (p == nullptr) return;
  p->used = 1;
  p->hdronly = 1;
  p->deferred = 1;
  p->preset = p->module = p->valreq = 0;
  p->crypted = static_cast<uint8_t>(fileext(file) == CoreStrg(".T2P") ? 1 : 0);
  p->name = filename(file, true);
  p->file = file;
  p->vecfile = file;
  p->plugfile = CoreStrg("");
  p->modname = CoreStrg("");
  p->source = CoreStrg("0");
  p->entvec = vecsub;
  p->entpatch = patch;
}

// Saves the bank's used slots as SEQUENCE and FILENAME pairs, with no patches or sub-paths. An
// empty bank still gives a document with an empty SETUP.
bool CorePlib::svbnk(CoreStrg file, int32_t bank) {
  if (!CoreFsys::confined(file) || bank < 0 || bank > maxsl_ / 100) {
    logmsg(CoreStrg("Bank not saved, name or bank refused: ") + file, 0, 2);
    return false;
  }
  CoreLock hold(lock_);
  CoreXml_ doc;
  doc.setrt(nullptr);
  CoreXmln* setup = new CoreXmln("SETUP");
  doc.root()->addch(setup);
  for (int32_t i = 100 * bank; i < 100 * bank + 100 && i <= maxsl_; ++i) {
    const CorePent& p = slots_.at(static_cast<uint32_t>(i));
    if (p.used == 0) continue;
    CoreXmln* e = new CoreXmln("PROGRAM");
    setup->addch(e);
    CoreXmln* seq = new CoreXmln("SEQUENCE");
    e->addch(seq);
    // The absolute slot number is written, such as 205 for the sixth slot of bank 2. Loaded back
    // as text the entry returns to slot 205; loaded as a file the number only sets its place in
    // the order.
    seq->addch(new CoreXmln(static_cast<int>(i)));
    CoreXmln* fn = new CoreXmln("FILENAME");
    e->addch(fn);
    fn->addch(new CoreXmln(p.file));
  }
  const CoreStrg path = args_.datadir + args_.setupsub + file;
  if (!wrok(path) || !savef(path, doc.totxt(true, false), false)) {
    logmsg(CoreStrg("Bank not saved: ") + path, 0, 2);
    return false;
  }
  return true;
}

bool CorePlib::wrok(const CoreStrg& path) const {
  // Both paths get the same kind of separator first, otherwise the prefix comparison could fail on
  // spelling alone.
  const std::string d = slashes(args_.datadir).text(), p = slashes(path).text();
  // Without a data folder the target alone is kept from being a link (the
  // file writer refuses one).
  if (d.empty()) return true;
  if (p.compare(0, d.size(), d) == 0 && !plat::linkInside(d.c_str(), p.substr(d.size()).c_str())) return true;
  logmsg(CoreStrg("Write refused, a link or a path outside the data folder: ") + path, 0, 2);
  return false;
}

// On success `folder` is the one that joins with `rel` to make the full path. A file refused for
// lying outside is reported as not found, with `folder` emptied, so callers go on to their next
// source.
bool CorePlib::locate(CoreStrg rel, CoreStrg& folder) {
  CoreVect<CoreStrg> dirs(static_cast<uint32_t>(args_.altdirs.size()));
  for (uint32_t k = 0; k < dirs.count(); ++k) *dirs.at(k) = args_.altdirs[k];
  if (!fsfind(args_.datadir, dirs, rel, folder)) return false;
  // A file found through a symbolic link that leads out of the data folders
  // counts as missing: it is never read.
  const CoreStrg path = folder + rel;
  bool rooted = false;  // a library without data folders has nothing to keep to
  for (const CoreStrg& d : args_.altdirs) rooted = rooted || d.size() > 0;
  if (args_.datadir.size() <= 0 && !rooted) return true;
  if (args_.datadir.size() > 0 && plat::within(path.text(), args_.datadir.text())) return true;
  for (const CoreStrg& d : args_.altdirs)
    if (d.size() > 0 && plat::within(path.text(), d.text())) return true;
  logmsg(CoreStrg("Program file refused, outside the data folders: ") + rel, 0, 2);
  folder = CoreStrg("");
  return false;
}

// Reads one program into its slot, with lock_ held by the caller. The entry's file, sub-path and
// patch are stored before anything can fail, so a failed read leaves the slot with what a later
// attempt needs. The unnamed number has no effect.
bool CorePlib::readp(int32_t i, CoreStrg file, CoreStrg vecsub, int32_t, bool bracket, CoreStrg patch) {
  if (i < 0) return false;
  CorePent* p = slot(i);
  if (p == nullptr) return false;
  p->file = file;
  p->entvec = vecsub;
  p->entpatch = patch;
  p->deferred = 0;
  p->vecfile = CoreStrg("0");
  // hdrtx parses into this document without testing the handle, so it has to exist before rdhdr is
  // called.
  p->doc = newdoc();
  bool ok = false;
  if (!CoreFsys::confined(file)) {
    logmsg(CoreStrg("Program file name refused: ") + file, 0, 2);
  } else {
    bool found = false;
    ok = rdhdr(*p, file, vecsub, bracket, found);
    // The module catalogue is asked only when no file was found. A file that exists but cannot be
    // parsed stays a failure and is not replaced by a module of the same name.
    if (!found && mcat_.valid()) {
      ok = rdmod(*p, file, vecsub);
      // A module program's header cache is made again from its template.
      if (ok) {
        chdel(i);
        chwrt(i, false, true);
      }
    }
  }
  // The header may have named a vector file. If not, the program's own file name is used, and
  // vecof changes its extension.
  if (p->vecfile == CoreStrg("0")) p->vecfile = p->file;
  return ok;
}

namespace {

// The text of the plain-document item that belongs to the program `file` in a
// loaded container (the entry of the same name with ".XML"); empty when the
// container holds none.
CoreStrg entrytx(CoreFsys& fs, const CoreStrg& file) {
  const int32_t id = fs.getid(withext(filename(file, false), ".XML"));
  return id >= 0 ? fs.bytes(id) : CoreStrg("");
}

// A folder with one trailing separator.
CoreStrg withsep(const CoreStrg& dir) {
  const int32_t n = dir.size();
  return n > 0 && (dir.text()[n - 1] == '/' || dir.text()[n - 1] == '\\') ? dir : dir + CoreStrg("/");
}

// The path as the file system spells it, so that later tests of the file
// (the header cache's time comparison) find it without a case-blind search.
CoreStrg ondisk(const CoreStrg& path) { return CoreStrg(plat::resolvePath(slashes(path).text()).c_str()); }

// "0" stands for no sub-path.
CoreStrg subpt(const CoreStrg& s) { return s == CoreStrg("0") ? CoreStrg("") : s; }

}  // namespace

// Data folders come before the file-system managers, so a file on disk wins over one of the same
// name in a manager. The first manager that has the file decides: if it cannot load the document,
// the next one is not tried.
bool CorePlib::rdxml(const CoreStrg& rel, CoreStrg& folder, CoreStrg& text) {
  if (locate(rel, folder)) {
    text = readtxt(folder + rel);
    return true;
  }
  // The library's file-system manager, then the second one the instance may
  // have opened.
  for (CoreFsys* fs : {fsys_.get(), args_.fsys2.get()}) {
    if (fs == nullptr || !fs->exist(rel)) continue;
    CoreHndl<CoreXml_> held(new CoreXml_());
    if (fs->ldxml(held, rel) == nullptr) return false;
    folder = fs->dir();
    text = held->totxt(false, false);
    return true;
  }
  return false;
}

// Tries the places in a fixed order: the shared manager, the data folders, the second manager, the
// container named by `vecsub`, and last the container the slot already names. `fromcntr` is set
// just for the last two, and makes hdrtx change the categories.
bool CorePlib::rdt2p(CorePent& p, const CoreStrg& rel, const CoreStrg& vecsub, CoreStrg& folder, CoreStrg& text,
                     bool& fromcntr) {
  fromcntr = false;
  if (sharedfs_ != 0 && fsys_->exist(rel)) {
    folder = fsys_->dir();
    text = entrytx(*fsys_, rel);
    return text.size() > 0;
  }
  if (locate(rel, folder)) {
    CoreFsys fs(args_.pool, folder, false);
    // An enciphered-extension file that is no container is a plain document.
    text = fs.ldfil(folder + rel) ? entrytx(fs, rel) : readtxt(folder + rel);
    return true;
  }
  if (args_.fsys2.valid() && args_.fsys2->exist(rel)) {
    folder = args_.fsys2->dir();
    text = entrytx(*args_.fsys2, rel);
    return text.size() > 0;
  }
  // The program inside a container named by the entry's vector sub-path.
  if (vecsub != CoreStrg("0")) {
    if (!CoreFsys::confined(vecsub)) {
      logmsg(CoreStrg("Container name refused: ") + vecsub, 0, 2);
    } else {
      // Upper-cased first so that ".t2s" is recognised as well.
      CoreStrg cname = vecsub.upper();
      const int32_t cut = cname.find(CoreStrg(".T2S"));  // 1-based, 0 when absent
      // "BANK.T2S" has the extension at 5, so characters 1 to 4 give "BANK". The extension is then
      // added again below, which makes names with and without it lead to the same container.
      if (cut > 0) cname = cut > 1 ? cname.mid(1, cut - 1) : CoreStrg("");
      const CoreStrg crel = subpt(args_.famsub) + cname + CoreStrg(".T2S");
      CoreStrg cfold;
      if (locate(crel, cfold)) {
        CoreFsys fs(args_.pool, cfold, false);
        if (fs.ldfil(cfold + crel)) {
          // Kept in the slot so that a later read without the sub-path can still reach the program
          // through the container branch below.
          p.plugfile = cfold + crel;
          folder = cfold;
          text = entrytx(fs, rel);
          fromcntr = true;
          return text.size() > 0;
        }
      }
    }
  }
  // The container the slot already names, followed as found: it is the
  // program container of a project or of a cache entry.
  if (p.plugfile.size() > 0) {
    CoreFsys fs(args_.pool, pathdir(p.plugfile), false);
    if (fs.ldfil(p.plugfile)) {
      folder = pathdir(p.plugfile);
      text = entrytx(fs, rel);
      fromcntr = true;
      return text.size() > 0;
    }
  }
  return false;
}

// Such a program has no document of its own to read. Finding its companion ".XML", first below
// famplugsub in the data folders and then in famplugpath, is enough to fill the slot.
bool CorePlib::rdkvp(CorePent& p, const CoreStrg& file) {
  const CoreStrg comp = withext(file, ".XML");
  CoreStrg folder;
  CoreStrg where;
  if (args_.famplugsub != CoreStrg("0") && locate(args_.famplugsub + comp, folder)) {
    where = folder + args_.famplugsub + comp;
  } else if (args_.famplugpath != CoreStrg("0") && args_.famplugpath.size() > 0 &&
             fexists(withsep(args_.famplugpath), comp)) {
    where = withsep(args_.famplugpath) + comp;
  } else {
    return false;
  }
  // The slot's file drops the extension while its name, two lines on, keeps it.
  p.file = pathrpl(file, CoreStrg(""));
  p.cat[0] = CoreStrg("KWP");
  p.name = file;
  p.used = 1;
  p.preset = 1;
  p.plugfile = where;
  return true;
}

// Settles the extension and the source, then leaves the header to hdrtx. `found` reports whether a
// file was there at all, apart from whether it could be read, and readp relies on that difference.
bool CorePlib::rdhdr(CorePent& slot, CoreStrg file, CoreStrg vecsub, bool bracket, bool& found) {
  CorePent* p = &slot;
  found = false;
  try {
    CoreStrg ext = fileext(file);
    CoreStrg folder;
    if (ext.size() <= 0) {
      const CoreStrg t2p = file + CoreStrg(".T2P");
      // Without an extension, a shared manager always means ".T2P". Otherwise ".T2P" is taken if
      // such a file can be located, and ".XML" if not.
      ext = (sharedfs_ != 0 || locate(args_.progsub + t2p, folder)) ? CoreStrg(".T2P") : CoreStrg(".XML");
      file = file + ext;
      p->file = file;
    }
    // The assignment is intended: without a companion file `found` stays false, and readp may
    // still try the modules.
    if (ext == CoreStrg(".KVP")) return found = rdkvp(*p, file);
    const bool crypt = ext == CoreStrg(".T2P");
    const CoreStrg rel = args_.progsub + file;
    CoreStrg text;
    bool fromcntr = false;
    if (!(crypt ? rdt2p(*p, rel, vecsub, folder, text, fromcntr) : rdxml(rel, folder, text))) return false;
    // Set before the header is parsed, so that a malformed file still counts as found.
    found = true;
    return hdrtx(*p, text, folder, rel, file, crypt, fromcntr, bracket);
  } catch (...) {
    p->doc = CoreHndl<CoreXmlb>();
  }
  return false;
}

// Fills the slot from the document text. A document without PROGRAM is accepted only if it has
// SETUP, and then takes its name from the file. Header fields that are absent leave the slot's
// present values alone, so a caller that wants blanks must clear the slot first.
bool CorePlib::hdrtx(CorePent& slot, const CoreStrg& text, const CoreStrg& folder, const CoreStrg& rel,
                     const CoreStrg& file, bool crypt, bool fromcntr, bool bracket) {
  CorePent* p = &slot;
  bool ok = false;
  // The document is read again in place: no longer the one settx read.
  p->setdoc = CoreHndl<CoreXmlb>();
  try {
    CoreXmln* root = p->doc->parse(text);
    if (root == nullptr) root = p->doc->root();
    CoreXmln* prog = root != nullptr ? root->findc(CoreStrg("PROGRAM")) : nullptr;
    if (prog == nullptr) {
      logmsg(CoreStrg("Error in file ") + folder + rel, 0, 2);
      if (root == nullptr || root->findc(CoreStrg("SETUP")) == nullptr) return false;
      p->name = file;
      p->used = 1;
      p->hdronly = 0;
      p->crypted = 0;
      p->valreq = 0;
      p->source = folder;
      p->cached = fromcntr ? p->plugfile : ondisk(folder + rel);
      if (bracket) {
        // For "PAD[WARM].XML" the bracket is at 4, the rest is "WARM].XML" with its closing
        // bracket at 5, and the category becomes "WARM". Empty brackets give b = 1 and are
        // ignored.
        const int32_t a = file.find(CoreStrg("["));  // 1-based, 0 when absent
        if (a > 0) {
          const CoreStrg rest = file.mid(a + 1, -2);
          const int32_t b = rest.find(CoreStrg("]"));
          if (b > 1) p->cat[0] = rest.mid(1, b - 1);
        }
      }
      ok = true;
    } else {
      if (prog->haskv(CoreStrg("NAME"))) p->name = prog->getst(CoreStrg("NAME"));
      if (crypt && prog->haskv(CoreStrg("VECTORFILENAME"))) p->vecfile = prog->getst(CoreStrg("VECTORFILENAME"));
      static const char* const kCats[3] = {"CATEGORY", "SUBCATEGORY1", "SUBCATEGORY2"};
      for (int k = 0; k < 3; ++k)
        if (prog->findc(CoreStrg(kCats[k])) != nullptr) p->cat[k] = ctnrm(prog->valrw(CoreStrg(kCats[k])));
      if (prog->findc(CoreStrg("VENDOR")) != nullptr) p->vendor = prog->getst(CoreStrg("VENDOR"));
      if (fromcntr) {
        // Moves the levels down from the last to the first so that none is overwritten before it
        // is copied: BAS, SYN becomes KWU, BAS, SYN. A former third level is lost.
        p->cat[2] = p->cat[1];
        p->cat[1] = p->cat[0];
        p->cat[0] = CoreStrg("KWU");
      }
      if (prog->findc(CoreStrg("DESCRIPTION")) != nullptr) p->descr = prog->getst(CoreStrg("DESCRIPTION"));
      p->source = folder;
      p->cached = fromcntr ? p->plugfile : ondisk(folder + rel);
      p->used = 1;
      p->hdronly = 0;
      p->crypted = static_cast<uint8_t>(crypt ? 1 : 0);
      // Marks the programs that clrfl removes. A missing key counts as 0.
      p->valreq = static_cast<uint8_t>(prog->haskv(CoreStrg("VALIDATIONREQUIRED")) &&
                                       prog->getin(CoreStrg("VALIDATIONREQUIRED")) != 0);
      ok = true;
    }
  } catch (...) {
    // A malformed program (the engine's own exception) or an allocation
    // failure: this slot is not read.
    p->doc = CoreHndl<CoreXmlb>();
  }
  return ok;
}

// Puts a document given as text into a slot, and marks an unused slot as used. The other header
// fields are not updated from the text.
void CorePlib::settx(int32_t i, CoreStrg text) {
  if (i < 0) return;
  CoreLock hold(lock_);
  CorePent* p = slot(i);
  if (p == nullptr) return;
  if (p->used == 0) {
    p->used = 1;
    p->hdronly = 0;
  }
  // A state read writes the program's text here every time: unchanged, the
  // document read from it last time is still what it reads as.
  if (p->setdoc.valid() && p->setdoc.get() == p->doc.get() && p->settext == text) return;
  CoreHndl<CoreXmlb> d = newdoc();
  // Parsed before the slot is touched, so text that makes the parser throw leaves the former
  // document in place.
  d->parse(text);
  p->doc = d;
  p->setdoc = d;
  p->settext = text;
}

// Gives the program's text, reading the file first if the slot holds just a header. "0" is the
// answer for an unused slot and for one left without a document by a failed read.
CoreStrg CorePlib::gettx(int32_t i, bool) {
  CoreStrg out("0");
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return out;
  // Fetched before readp runs, because readp resets deferred and overwrites entvec with what it is
  // given. Slots that are not deferred are read with "0", so no container is looked up by
  // sub-path.
  const CoreStrg vec = p->deferred != 0 ? p->entvec : CoreStrg("0");
  if (p->hdronly != 0) readp(i, p->file, vec, 1, false, p->entpatch);
  if (p->doc.valid()) out = p->doc->totxt(false, false);
  return out;
}

// Reads the file again even when the slot already has a document, so text put there by settx is
// lost. `use` decides whether the stored vector sub-path takes part in the search.
void CorePlib::reld(int32_t i, bool use) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return;
  readp(i, p->file, use ? p->entvec : CoreStrg("0"), 1, false, p->entpatch);
}

// Shared body of the simple getters: lock, check the slot, and take the value while the lock is
// still held. A caller that already holds lock_ must not use them.
template <class F>
CoreStrg CorePlib::field(int32_t i, const CoreStrg& def, F get) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  return p != nullptr ? get(*p) : def;
}

CoreStrg CorePlib::name(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.name; }); }
CoreStrg CorePlib::path(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.entvec; }); }
CoreStrg CorePlib::categ(int32_t i, int32_t level) {
  // Checked before the slot is looked up, because cat has exactly three levels.
  if (level < 0 || level > 2) return CoreStrg("0");
  return field(i, CoreStrg("0"), [level](CorePent& p) { return p.cat[level]; });
}
CoreStrg CorePlib::descr(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.descr; }); }
CoreStrg CorePlib::vendr(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.vendor; }); }
CoreStrg CorePlib::srcpt(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.source; }); }
CoreStrg CorePlib::ptext(int32_t i) { return field(i, CoreStrg("0"), [](CorePent& p) { return p.entpatch; }); }
CoreStrg CorePlib::orgfn(int32_t i) { return field(i, CoreStrg(""), [](CorePent& p) { return p.file; }); }
// `field` 0 sets the name, 1 to 3 set the category levels and 4 sets the description. Other
// numbers and unused slots are ignored. The document itself is not changed, so its text keeps the
// old values.
void CorePlib::sethd(int32_t i, int32_t field, CoreStrg text) {
  if (i < 0 || field < 0 || field > 4) return;
  // Normalised before the lock: ctnrm takes none, and the lock is not
  // re-entrant.
  if (field >= 1 && field <= 3) text = ctnrm(text);
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return;
  if (field == 0) {
    p->name = text;
  } else if (field == 4) {
    p->descr = text;
  } else {
    p->cat[field - 1] = text;
  }
}
CoreStrg CorePlib::ftext(int32_t i) { return field(i, CoreStrg(""), [](CorePent& p) { return p.plugfile; }); }
bool CorePlib::inmem(int32_t i) {
  // A document held without a folder it was read from: given by a chunk or
  // set as text, so no file lookup can find it.
  CoreLock hold(lock_);
  const CorePent* p = usedsl(i);
  return p != nullptr && p->hdronly == 0 && p->doc.valid() && p->source.size() == 0;
}
// field works with strings, so the flag travels as "1" or "0". An unused slot counts as not
// enciphered.
bool CorePlib::wascr(int32_t i) {
  return field(i, CoreStrg("0"), [](CorePent& p) { return CoreStrg(p.crypted != 0 ? "1" : "0"); }) ==
         CoreStrg("1");
}
bool CorePlib::cachm(int32_t i) {
  CoreLock hold(lock_);
  const CorePent* p = usedsl(i);
  return p != nullptr && p->hdronly != 0;
}
bool CorePlib::hasfl(int32_t i) {
  return field(i, CoreStrg("0"), [](CorePent& p) { return CoreStrg(p.plugfile.size() > 0 ? "1" : "0"); }) ==
         CoreStrg("1");
}

// `alt` reports that an alternative name is waiting. It is reset first, so it is false for an
// unused slot too. Module programs get no folder prefix, as they do not come from progsub.
CoreStrg CorePlib::filnm(int32_t i, bool& alt, bool nameonly) {
  alt = false;
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return CoreStrg("0");
  alt = p->altfile != CoreStrg("0");
  return nameonly || p->module != 0 ? p->file : args_.progsub + p->file;
}

// `rate` is in Hz: 96000 puts "96" in place of $RATEKHZ, and 44100 gives "44", the same truncation
// that ldbnk applies to 44.1.
CoreStrg CorePlib::filnm(int32_t slot, int32_t rate) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(slot);
  if (p == nullptr) return CoreStrg("0");
  // The alternative name is the one the loader read: its rate name.
  if (p->altfile != CoreStrg("0"))
    return args_.progsub + replall(p->altfile, CoreStrg("$RATEKHZ"), CoreStrg(static_cast<int>(rate / 1000)));
  return p->module != 0 ? p->file : args_.progsub + p->file;
}

CoreStrg CorePlib::altrt(int32_t i, CoreStrg& name, int32_t rate) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return CoreStrg("0");
  // With a rate of zero or less the caller's own `name` is kept and just gets the folder in front.
  if (rate > 0) name = replall(p->altfile, CoreStrg("$RATEKHZ"), CoreStrg(static_cast<int>(rate / 1000)));
  return args_.progsub + name;
}

// Hands the alternative name out once: it is reset to "0" here, so a second call answers "0" until
// setaf or a bank load sets it again.
CoreStrg CorePlib::altfn(int32_t i) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return CoreStrg("0");
  const CoreStrg out = p->altfile;
  p->altfile = CoreStrg("0");
  return out;
}

void CorePlib::setaf(int32_t i, CoreStrg name) {
  CoreLock hold(lock_);
  if (CorePent* p = usedsl(i)) p->altfile = name;
}

CoreStrg CorePlib::vecfn(int32_t i, bool nameonly) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return CoreStrg("0");
  return vecof(*p, nameonly);
}

// Takes no lock, since vecfn holds it. A slot whose vecfile is "0" uses the program's own file
// name, so "LEAD.T2P" leads to "LEAD.T2V", with the vector folder in front unless `nameonly` is
// set.
CoreStrg CorePlib::vecof(const CorePent& p, bool nameonly) const {
  CoreStrg t = p.vecfile != CoreStrg("0") ? p.vecfile : p.file;
  // The name may come from VECTORFILENAME in a program document, so it is checked before it
  // becomes part of a path.
  if (!CoreFsys::confined(t)) {
    logmsg(CoreStrg("Vector file name refused: ") + t, 0, 2);
    return CoreStrg("0");
  }
  if (p.module != 0) t = filename(t, false);
  if (nameonly) return withext(t, ".T2V");
  return withext(args_.vecsub + t, ".T2V");
}

// The extension follows the slot's crypted flag, whatever the caller passes: "LEAD.XML" on an
// enciphered slot is stored as "LEAD.T2P". Nothing is read or renamed on disk.
void CorePlib::setfn(int32_t i, CoreStrg file) {
  CoreLock hold(lock_);
  CorePent* p = usedsl(i);
  if (p == nullptr) return;
  p->file = withext(file, p->crypted != 0 ? ".T2P" : ".XML");
}
