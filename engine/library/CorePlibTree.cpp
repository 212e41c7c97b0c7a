// The category browser of a program library (CorePlib): category lists with
// a filter, the category tree with its selection path, the category menu,
// and the dictionary and module catalogue attached to the library.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"

namespace {

const char* const kGroup = "CATEGORY";

// One entry of the category menu: a category holding sub-entries, or a
// program leaf. Entries of one level sort by key in byte order.
struct MenuEnt {
  // Shown for a category only; slot and name are used for a leaf only.
  CoreStrg disp;
  bool leaf = false;
  int32_t slot = 0;
  CoreStrg name;
  std::multimap<std::string, MenuEnt> subs;
};


// Recurses once per category level. A leaf in slot 3 named Pad becomes "3 - Pad"; a category with
// key BASS and dictionary text Basses becomes "Basses (BASS)", so the key stays visible beside its
// translation.
void wrmenu(CoreXmln* parent, const std::multimap<std::string, MenuEnt>& level) {
  for (const auto& [key, e] : level) {
    CoreXmln* node = new CoreXmln("NODE");
    parent->addch(node);
    if (e.leaf) {
      CorePlib::addkv(node, "NAME", CoreStrg(static_cast<int>(e.slot)) + CoreStrg(" - ") + e.name);
    } else {
      CorePlib::addkv(node, "CATEGORY", e.disp + CoreStrg(" (") + CoreStrg(key.c_str()) + CoreStrg(")"));
      wrmenu(node, e.subs);
    }
  }
}

}  // namespace

// An invalid handle detaches the dictionary, and dictx then returns keys unchanged.
void CorePlib::atdic(CoreHndl<DictFace> dict) {
  dict_ = dict;
  dicton_ = static_cast<uint8_t>(dict.valid() ? 1 : 0);
}

// The sub-path is what rdmod puts in front of a module's template path; mcaton_ decides whether
// scan visits the module folders.
void CorePlib::atcat(CoreHndl<McatFace> mcat, CoreStrg subpath) {
  mcat_ = mcat;
  modsub_ = subpath;
  mcaton_ = static_cast<uint8_t>(mcat.valid() ? 1 : 0);
}

CoreStrg CorePlib::dictx(const CoreStrg& key) {
  return dicton_ != 0 && dict_.valid() ? dict_->lookp(CoreStrg(kGroup), key) : key;
}

// n is both the number of filters and the level listed: n = 1 with filter "bass" lists the
// second-level categories of programs whose first is BASS. The filter must hold n strings after
// clamping and may be null for n = 0. The result is distinct, upper case and in byte order.
void CorePlib::catls(CoreVect<CoreStrg>& out, const CoreStrg* filter, int32_t n) {
  if (n < 0) n = 0;
  if (n > 2) n = 2;
  CoreStrg f[2];
  for (int32_t k = 0; k < n; ++k) f[k] = filter[k].trim().upper();
  std::set<std::string> vals;
  {
    CoreLock hold(lock_);
    for (uint32_t i = 0; i < slots_.count(); ++i) {
      const CorePent& p = slots_.at(i);
      if (p.used == 0) continue;
      bool match = true;
      for (int32_t k = 0; k < n && match; ++k) match = p.cat[k].trim().upper() == f[k];
      if (!match) continue;
      const CoreStrg v = p.cat[n].trim().upper();
      if (v.size() > 0) vals.insert(v.text());
    }
  }
  out.resize(static_cast<uint32_t>(vals.size()));
  uint32_t k = 0;
  for (const std::string& v : vals) *out.at(k++) = CoreStrg(v.c_str());
}

// There is one saved state, not a stack: a second fpush before fpop replaces the first. Only the
// texts within the current depth are saved.
void CorePlib::fpush() {
  CoreLock hold(lock_);
  for (int32_t k = 0; k < fdep_; ++k) fsav_[k] = ftxt_[k];
  fsdep_ = fdep_;
  fdep_ = 0;
}

void CorePlib::fpop() {
  CoreLock hold(lock_);
  fdep_ = fsdep_;
  for (int32_t k = 0; k < fdep_; ++k) ftxt_[k] = fsav_[k];
}

void CorePlib::setfl(int32_t level, CoreStrg text) {
  if (level < 0 || level > 2) return;
  CoreLock hold(lock_);
  ftxt_[level] = text;
}

// Clamped to 0..2, the number of filters catls can use; 5 becomes 2.
void CorePlib::setfd(int32_t depth) {
  CoreLock hold(lock_);
  fdep_ = depth < 0 ? 0 : (depth > 2 ? 2 : depth);
}

CoreStrg CorePlib::fltxt(int32_t level) {
  if (level < 0 || level > 2) return CoreStrg("");
  CoreLock hold(lock_);
  return ftxt_[level];
}

int32_t CorePlib::fdept() {
  CoreLock hold(lock_);
  return fdep_;
}

// Takes no lock itself, so the caller holds it. The ROOT element is where every selection path
// starts.
void CorePlib::trnew() {
  tree_.setrt(nullptr);
  tree_.root()->addch(new CoreXmln("ROOT"));
}

CoreXmln* CorePlib::trtop() { return tree_.root() != nullptr ? tree_.root()->first() : nullptr; }

void CorePlib::trbld(bool asis, int32_t leaf) {
  CoreLock hold(lock_);
  trnew();
  CoreXmln* top = trtop();
  for (uint32_t i = 0; i < slots_.count(); ++i) {
    const CorePent& p = slots_.at(i);
    if (p.used == 0) continue;
    CoreXmln* node = top;
    for (int32_t k = 0; k < 3; ++k) {
      const CoreStrg v = asis ? p.cat[k] : p.cat[k].upper();
      // An empty level is skipped, not a stop: categories BASS, empty, DEEP put the program under
      // BASS/DEEP.
      if (v.size() <= 0) continue;
      CoreXmln* next = node->haskv(v) ? node->findc(v) : nullptr;
      if (next == nullptr) {
        next = new CoreXmln(v);
        node->addch(next);
      }
      node = next;
    }
    node->addch(new CoreXmln(leaf == 2 ? p.name
                                       : CoreStrg(static_cast<int>(i)) + CoreStrg(" - ") + p.name));
  }
}

// Sorts the first level only, by displayed text. Selection indexes count positions, so the same
// index may mean another category afterwards.
void CorePlib::trsrt() {
  CoreLock hold(lock_);
  CoreXmln* top = trtop();
  CoreArry<CoreXmln>* kids = top != nullptr ? top->chldn() : nullptr;
  if (kids == nullptr) return;
  const int32_t n = kids->count();
  std::unique_ptr<CoreStrg[]> t(new CoreStrg[static_cast<size_t>(n > 0 ? n : 1)]);
  for (int32_t i = 0; i < n; ++i) t[i] = dictx((*kids)[i]->name);
  // Exchange sort, ascending: for B, A the pass d = 1 finds A < B at i = 0 and swaps. Node and
  // text move together, or later comparisons would use the wrong text.
  for (int32_t d = 0; d < n; ++d)
    for (int32_t i = 0; i < n; ++i)
      if (t[d] < t[i]) {
        std::swap((*kids)[d], (*kids)[i]);
        std::swap(t[d], t[i]);
      }
}

// The index is not checked here but in trwlk, as the tree may be rebuilt later. Deeper levels keep
// their old index.
void CorePlib::setpt(int32_t level, int32_t index) {
  if (level < 0 || level > 4) return;
  CoreLock hold(lock_);
  sel_[level] = index;
}

// A negative index ends the path at the node reached, while one past the children gives null. With
// 1, 0, -1 the result is the first child of the second category.
CoreXmln* CorePlib::trwlk() {
  CoreXmln* node = trtop();
  for (int32_t k = 0; k < 5 && node != nullptr; ++k) {
    if (sel_[k] < 0) break;
    node = sel_[k] < node->nkids() ? node->kid(sel_[k]) : nullptr;
  }
  return node;
}

int32_t CorePlib::trcnt() {
  CoreLock hold(lock_);
  const CoreXmln* node = trwlk();
  return node != nullptr ? node->nkids() : 0;
}

// Called with the lock held. It also records in leaf_ whether the selected node has no children,
// so leaf_ describes the last name asked for.
CoreStrg CorePlib::trnml() {
  const CoreXmln* node = trwlk();
  leaf_ = static_cast<uint8_t>(node != nullptr && node->nkids() == 0 ? 1 : 0);
  return node != nullptr ? node->name : CoreStrg("0");
}

CoreStrg CorePlib::trnam() {
  CoreLock hold(lock_);
  return trnml();
}

CoreStrg CorePlib::trdsp() {
  CoreLock hold(lock_);
  return dictx(trnml());
}

CoreStrg CorePlib::catmn() {
  std::multimap<std::string, MenuEnt> top;
  {
    CoreLock hold(lock_);
    for (uint32_t i = 0; i < slots_.count(); ++i) {
      const CorePent& p = slots_.at(i);
      if (p.used == 0) continue;
      std::multimap<std::string, MenuEnt>* cur = &top;
      for (int32_t k = 0; k < 3; ++k) {
        // Unlike in trbld, the first empty level ends the path: BASS, empty, DEEP files the
        // program directly under BASS.
        if (p.cat[k].size() <= 0) break;
        const CoreStrg key = p.cat[k].upper();
        // The category entry of this key, never a program leaf of the same
        // name.
        auto range = cur->equal_range(key.text());
        auto it = range.first;
        while (it != range.second && it->second.leaf) ++it;
        if (it == range.second) it = cur->emplace_hint(range.second, key.text(), MenuEnt());
        it->second.disp = dictx(key);
        // Stays valid while more entries are added, since a multimap never moves its elements.
        cur = &it->second.subs;
      }
      MenuEnt leaf;
      leaf.leaf = true;
      leaf.slot = static_cast<int32_t>(i);
      leaf.name = p.name;
      // Names keep their case, so in byte order a program "Pad" comes after a category "PIANO".
      cur->emplace(p.name.text(), std::move(leaf));
    }
  }
  // Needs no lock, as the menu holds its own copies.
  CoreXml_ doc;
  doc.setrt(nullptr);
  CoreXmln* setup = new CoreXmln("SETUP");
  doc.root()->addch(setup);
  wrmenu(setup, top);
  // An empty menu holds an empty value, so that SETUP is written as an
  // element.
  if (top.empty()) setup->addch(new CoreXmln(""));
  return doc.totxt(false, false);
}
