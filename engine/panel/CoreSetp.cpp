/*
 * Reads the set-up documents of a folder into a name-sorted list and turns a chosen name into
 * stored state, a file name and skin images. load lists the files and has rdset parse each one,
 * which inserts the entries and has relink rebuild the neighbour names. apply writes the name
 * through wrpst, looks up the entry, composes the file name along the group chain and, outside
 * direct mode, passes it to images. lock_ is held while entries_ is searched or changed, but not
 * during file work.
 */
#include "engine/panel/CoreSetp.h"

#include <algorithm>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/panel/CorePopm.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// Two markers that must not be mixed: "NULL" stands for no selection, "0" for an absent name, file
// or original.
const CoreStrg kNull("NULL");
const CoreStrg kNone("0");
const CoreStrg kPng(".PNG");
const CoreStrg kCntr(".T2S");

// readdoc: the top node of a document file, null when it cannot be read.
CoreXmln* readdoc(CoreXml_& doc, const CoreStrg& path) {
  // A malformed document throws the reader's exception: it reads as none.
  try {
    return doc.rdfil(path, false);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// The mode flags and persist_ are set before load runs, because rdset and rdpst read them.
CoreSetp::CoreSetp(const SetpArgs& a)
    : pool_(a.pool.valid() ? a.pool : CoreHndl<CorePool>(new CorePool)),
      persist_(a.persist),
      persistent_(a.persist != kNone ? 1 : 0),
      resize_(a.resize ? 1 : 0),
      direct_(a.direct ? 1 : 0),
      resizevalue_(a.resizevalue) {
  resizeoriginal_ = a.resizeoriginal;
  load(a.folder, a.root);
  slot_ = a.slot;
  skin_ = a.skin;
  images_ = a.images;
  // load may have put the restored name into current_. It is dropped here, so a restored selection
  // lives on only in the resize values.
  current_ = kNull;
  group_ = a.group;
}

void CoreSetp::load(const CoreStrg& folder, const CoreStrg& root) {
  folder_ = folder;
  CoreVect<CoreStrg> names;
  int32_t n = 0;
  dirlist(folder_, filename(root, true) + CoreStrg("*"), names, n, kNone);
  {
    CoreLock g(lock_);
    entries_.clear();
  }
  for (int32_t i = 0; i < n; ++i) rdset(folder_ + *names.at(i));
  const CoreStrg p = rdpst();
  CoreSetn e;
  // A stored name that is no longer in the list restores nothing.
  if (p != kNull && find(p, e)) {
    current_ = p;
    if (resize_ != 0) {
      resizeoriginal_ = e.original;
      resizevalue_ = e.resize;
    }
  }
}

bool CoreSetp::rdset(const CoreStrg& path) {
  CoreXml_ doc;
  const CoreXmln* top = readdoc(doc, path);
  if (top == nullptr || !top->haskv(CoreStrg("SETUP"))) return true;
  const CoreXmln* setup = top->findc(CoreStrg("SETUP"));
  for (int32_t i = 0; i < setup->nkids(); ++i) {
    const CoreXmln* x = setup->kid(i);
    CoreSetn e;
    e.name = xmlgetsd(x, CoreStrg("FILENAME"), kNone);
    // The name is the sort and lookup key, so an element without one is skipped.
    if (e.name == kNone) continue;
    e.original = xmlgetsd(x, CoreStrg("ORIGINALFILENAME"), kNone);
    // In resize mode a missing value reads as 0.0; outside it the record keeps its own default of
    // 1.0.
    if (resize_ != 0) e.resize = x->getdd(CoreStrg("RESIZEVALUE"), 0.0);
    if (direct_ != 0) {
      e.dflt = x->getdd(CoreStrg("DEFAULTVALUE"), 0.0);
      e.type = x->getid(CoreStrg("TYPE"), 0);
      e.mix = x->getid(CoreStrg("MIX"), 0);
      e.routing = x->getid(CoreStrg("ROUTING"), 0);
    }
    // With several flagged entries, original_ keeps the first one's value, as it is filled only
    // while empty, while autoload_ ends up with the last one's name. This has to come before e is
    // moved into the list.
    if (x->getfl(CoreStrg("LOAD"))) {
      if (original_.size() <= 0) original_ = e.original;
      if (direct_ == 0) autoload_ = e.name;
    }
    CoreLock g(lock_);
    // After the equal names already there: duplicates keep reading order.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), e.name,
                                     [](const CoreStrg& n, const CoreSetn& s) { return n < s.name; });
    entries_.insert(at, std::move(e));
  }
  relink();
  return true;
}

// The modulo closes the ring: with three entries, entry 2 is followed by 3 % 3 = 0 and entry 0 is
// preceded by (0 + 3 - 1) % 3 = 2. A single entry names itself twice, and an empty list never
// reaches the division.
void CoreSetp::relink() {
  CoreLock g(lock_);
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    entries_[i].next = entries_[(i + 1) % n].name;
    entries_[i].previous = entries_[(i + n - 1) % n].name;
  }
}

CoreStrg CoreSetp::rdpst() const {
  if (persistent_ == 0) return kNull;
  CoreXml_ doc;
  const CoreXmln* top = readdoc(doc, persist_);
  const CoreXmln* p = top != nullptr ? top->findc(CoreStrg("PERSISTENT")) : nullptr;
  return p != nullptr ? xmlgetsd(p, CoreStrg("POPUPMENU"), kNull) : kNull;
}

void CoreSetp::wrpst(const CoreStrg& name) const {
  // An empty name or "0" leaves the stored selection as it was.
  if (persistent_ == 0 || name == kNone || name.size() <= 0) return;
  auto* top = new CoreXmln("ROOT");
  auto* p = new CoreXmln("PERSISTENT");
  auto* k = new CoreXmln("POPUPMENU");
  // The name is written as a child node of POPUPMENU, under the same ROOT, PERSISTENT, POPUPMENU
  // path that rdpst walks.
  k->addch(new CoreXmln(name));
  p->addch(k);
  top->addch(p);
  CoreXml_ doc;
  doc.setrt(top);
  // Written aside and renamed into place: a failed write keeps the old
  // selection.
  if (!writetxt(persist_.text(), doc.totxt(true, false).text()))
    logmsg(CoreStrg("CoreSetp cannot write ") + persist_, 7, 3);
}

// Searching from the back makes the entry read last win among equal names; apply and findn search
// the same way.
bool CoreSetp::find(const CoreStrg& name, CoreSetn& out) {
  CoreLock g(lock_);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->name == name) {
      out = *it;
      return true;
    }
  }
  return false;
}

CoreStrg CoreSetp::apply(const CoreStrg& name, const CoreSetn** entry, bool force) {
  if (entry != nullptr) *entry = nullptr;
  // Only a forced or direct apply moves current_, so after an ordinary one findn still steps from
  // the earlier selection.
  if (force || direct_ != 0) {
    if (name != kNone && name.size() > 0 && name == current_) return CoreStrg("");
    current_ = name;
  }
  wrpst(name);
  const CoreSetn* e = nullptr;
  {
    CoreLock g(lock_);
    for (auto it = entries_.rbegin(); it != entries_.rend() && e == nullptr; ++it)
      if (it->name == name) e = &*it;
  }
  // The list never changes after construction: the record stays put.
  if (e == nullptr) return kNone;
  const CoreStrg o = e->original;
  CoreStrg c = kNone;
  // An entry without an original leaves original_ alone and yields "0". In a group, the originals
  // of all stores are joined in chain order: if the head holds "Kick" and this store applies
  // "Snare", c becomes "KickSnare".
  if (o != kNone) {
    original_ = o;
    if (head_ != nullptr) {
      c = CoreStrg("");
      for (CoreSetp* s = head_; s != nullptr; s = s->next_) c += s == this ? o : s->original_;
    } else {
      c = o;
    }
  }
  if (direct_ != 0) {
    // The pointer refers into entries_ itself, so it holds only as long as the list is not
    // reloaded or added to.
    if (entry != nullptr) *entry = e;
    return c;
  }
  // Images of a composed group name are tagged with that name, other images with the entry's name.
  images(c, o != kNone && head_ != nullptr ? c : name);
  return c;
}

void CoreSetp::images(const CoreStrg& c, const CoreStrg& tag) {
  if (!skin_.valid()) return;
  // Names from documents stay inside the set-up folder.
  if (!CoreFsys::confined(c) || !CoreFsys::confined(images_) || images_.trim().size() <= 0) {
    logmsg(CoreStrg("CoreSetp reads no images for ") + c, 7, 3);
    return;
  }
  CoreFsys f(pool_);
  CoreHndl<CoreFsys> own;
  // When c is itself a container, it is opened here and passed to f.load as the source for
  // images_; if it cannot be read, the handle is emptied first.
  if (fileext(c) == kCntr) {
    own = CoreHndl<CoreFsys>(new CoreFsys(pool_));
    if (!own->ldfil(folder_ + c)) own.reset();
  }
  std::vector<CoreStrg> names;
  bool disk = false;
  // The image names come either from the rows of a container or from a listing of PNG files in a
  // plain folder.
  if (fileext(images_) == kCntr) {
    if (f.load(folder_ + c + CoreStrg("/") + images_, kNone, false, own, false, nullptr, 0, false)) {
      for (int32_t r = 0; r < f.count(); ++r) {
        int32_t id = -1;
        names.push_back(f.rowit(r, id));
      }
    }
  } else {
    const CoreStrg dir = folder_ + c + CoreStrg("/") + images_ + CoreStrg("/");
    CoreVect<CoreStrg> list;
    int32_t n = 0;
    dirlist(dir, CoreStrg("*") + kPng, list, n, kNone);
    for (int32_t i = 0; i < n; ++i) names.push_back(*list.at(i));
    if (n > 0) f.setdr(dir);
    disk = true;
  }
  CoreSkrg& store = *skin_->registry();
  for (const CoreStrg& nm : names) {
    // Container rows may hold other kinds of file, so the extension is tested for both sources.
    if (fileext(nm) != kPng) continue;
    uint8_t existed = 0;
    const int32_t id = f.regit(existed, nm, false, true, true, false, true);
    if (id < 0) continue;
    // Files from a folder must be loaded one by one before datap is asked for their bytes.
    if (disk && !f.loadi(id, false, kNone)) continue;
    uint8_t* bytes = nullptr;
    const int32_t size = f.datap(id, bytes);
    // A new name is only registered by the first call; the second stores
    // the bytes.
    if (store.addbm(nm, 1, true, size, bytes, tag)) store.addbm(nm, 1, true, size, bytes, tag);
  }
}

// With nothing selected the first entry is the reference: for A, B, C, next gives B and previous
// gives C. A selection that is not in the list gives "0".
CoreStrg CoreSetp::findn(bool next) {
  CoreLock g(lock_);
  if (entries_.empty()) return kNone;
  const CoreSetn* ref = nullptr;
  if (current_ != kNull && current_.size() > 0) {
    for (auto it = entries_.rbegin(); it != entries_.rend() && ref == nullptr; ++it)
      if (it->name == current_) ref = &*it;
  } else {
    ref = &entries_.front();
  }
  if (ref == nullptr) return kNone;
  return next ? ref->next : ref->previous;
}

CoreStrg CoreSetp::mnutx(int32_t index) {
  CoreLock g(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return CoreStrg("");
  return entries_[static_cast<std::size_t>(index)].name;
}

int32_t CoreSetp::count() {
  CoreLock g(lock_);
  return static_cast<int32_t>(entries_.size());
}

CoreSetn CoreSetp::entry(int32_t index) {
  CoreLock g(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return CoreSetn{};
  return entries_[static_cast<std::size_t>(index)];
}

void CoreSetp::rdpop(CorePopm& menu) {
  CoreXmln addon("ADDON");
  menu.reset();
  const int32_t n = count();
  for (int32_t i = 0; i < n; ++i) {
    const CoreStrg name = mnutx(i);
    CoreStrg c;
    const int32_t open = name.find(CoreStrg("["));
    if (open > 0) {
      const CoreStrg rest = name.mid(open + 1, -2);
      const int32_t close = name.find(CoreStrg("]"));
      // With the brackets at positions 1 and 5, len is 5 - 1 - 1 = 3. When len is not positive,
      // rest serves as the category instead.
      const int32_t len = close - open - 1;
      c = len > 0 ? name.mid(open + 1, len) : (rest.size() > 0 ? rest : CoreStrg(""));
    }
    // The category "ITEM" is dissolved by rditm, which is what puts ungrouped entries at the top
    // level.
    if (open <= 0 || c.size() <= 0) c = CoreStrg("ITEM");
    CoreXmln* cat = nullptr;
    // Categories match regardless of case and outer blanks, and the first spelling met is the one
    // shown.
    for (int32_t k = 0; k < addon.nkids() && cat == nullptr; ++k)
      if (addon.kid(k)->name.trim().upper() == c.trim().upper()) cat = addon.kid(k);
    if (cat == nullptr) {
      cat = new CoreXmln(c);
      addon.addch(cat);
    }
    auto* item = new CoreXmln("ITEM");
    item->addch(new CoreXmln(name));
    cat->addch(item);
  }
  rditm(menu, &addon, nullptr);
}

// An ITEM node passes its target down unchanged, and any other named node becomes a menu node that
// its children go under. So Bass, ITEM, "[Bass]Deep" gives the entry directly below Bass.
void CoreSetp::rditm(CorePopm& menu, const CoreXmln* source, CoreXmln* target) {
  // The category document rdpop builds is three levels deep.
  for (int32_t i = 0; i < source->nkids(); ++i) {
    const CoreXmln* x = source->kid(i);
    if (x->name.size() <= 0) continue;
    if (x->name.trim().upper() != CoreStrg("ITEM")) {
      CoreXmln* made = menu.add(target, x->name);
      if (x->nkids() > 0) rditm(menu, x, made);
    } else if (x->nkids() > 0) {
      rditm(menu, x, target);
    }
  }
}
