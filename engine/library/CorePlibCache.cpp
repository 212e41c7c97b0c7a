// Program header cache files and the second-level cache index of a program
// library (CorePlib): chwrt, chred, chdel, ixput, ixtxt, ixsav, ixlod, ld2nd.
#include <cstring>

#include "engine/documents/CoreSplt.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/library/CoreMcat.h"
#include "engine/library/CorePlib.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/PathUtil.h"

namespace {

// Must match the number and order of the fields chwcsv writes, because chrcsv picks them out by
// position: 0 is the program file, 3 the first category, 10 the cached file.
constexpr int32_t kFields = 11;
// Parts the key from the record in each line of the list file: appln writes it and ld2nd cuts at
// the first one.
const char kBs = 8;

// A cache field in the tab form: tab, CR and byte 8 would end the field or
// the record, so each is written as a blank.
CoreStrg csvfl(const CoreStrg& s) {
  std::string t(s.text());
  for (char& c : t)
    if (c == '\t' || c == '\r' || c == kBs) c = ' ';
  return CoreStrg(t.c_str());
}

// "0" and the empty text are both written as empty.
CoreStrg opt(const CoreStrg& s) { return s == CoreStrg("0") ? CoreStrg("") : s; }

// The number of tab-separated fields of a record.
int32_t nfields(const CoreStrg& s) {
  // Starts at one because tabs stand between fields: ten tabs make the eleven fields a record
  // needs, and an empty text still counts as one.
  int32_t n = 1;
  for (const char* c = s.text(); *c != '\0'; ++c)
    if (*c == '\t') ++n;
  return n;
}

// The cache file name of a program name: its extension replaced by `ext`,
// spelt as the writer spells it, so that the file is found as written
// without a case-blind search of the folder.
CoreStrg cachenm(const CoreStrg& name, const char* ext) { return pathrpl(name, CoreStrg("")) + CoreStrg(ext); }


// A trimmed value, empty for a missing key or "0".
CoreStrg getv(const CoreXmln* n, const char* key) { return n->getst(CoreStrg(key)); }

}  // namespace

void CorePlib::addkv(CoreXmln* parent, const char* key, const CoreStrg& value) {
  // Both nodes are handed to the tree and not deleted here. The value becomes a nameless text
  // child of the key, not an attribute.
  CoreXmln* k = new CoreXmln(key);
  parent->addch(k);
  k->addch(new CoreXmln(value));
}

void CorePlib::chwrt(int32_t i, bool index, bool force) {
  if (cacheon_ == 0) return;
  CorePent* p = slot(i);
  if (p == nullptr) return;
  if (p->used != 0 && p->module != 0 && (!force || args_.cachecsv != 0)) return;
  // The same base names the cache file and keys the index entry. Only the file name of a module
  // slot is built differently, in chwxml.
  const CoreStrg base = filename(p->file, true);
  if (args_.cachecsv != 0) chwcsv(*p, base);
  else chwxml(*p, base);
  // Has to follow the write above, which puts the new text into the index; rewriting the index
  // file first would save the old entry.
  if (index) ixsav();
}

void CorePlib::chwcsv(const CorePent& p, const CoreStrg& base) {
  const CoreStrg f[kFields] = {p.file,         p.plugfile,    p.name,   p.cat[0],
                               opt(p.vendor),  opt(p.cat[1]), opt(p.cat[2]), p.descr,
                               CoreStrg(p.crypted != 0 ? "1" : "0"), CoreStrg(p.valreq != 0 ? "1" : "0"),
                               p.cached};
  CoreStrg line = csvfl(f[0]);
  for (int32_t k = 1; k < kFields; ++k) line += CoreStrg("\t") + csvfl(f[k]);
  const CoreStrg file = slashes(cachedir_ + base + CoreStrg(".CSV"));
  // A refused path skips only the file. The index entry is still stored, but chrcsv does not use
  // it until a cache file exists.
  if (wrok(file)) writetxt(file.text(), line.text());
  ixputl(base, line, false);
}

void CorePlib::chwxml(const CorePent& p, const CoreStrg& base) {
  CoreXml_ doc;
  doc.setrt(nullptr);
  CoreXmln* c = new CoreXmln("CACHE");
  doc.root()->addch(c);
  addkv(c, "ORIGINALFILENAME", p.file);
  // Optional keys are left out when empty, which chrxml reads back as empty. NAME, CATEGORY and
  // DESCRIPTION are written even without a value.
  if (p.plugfile.size() > 0) addkv(c, "KAVROFILE", p.plugfile);
  addkv(c, "NAME", p.name);
  if (opt(p.vendor).size() > 0) addkv(c, "VENDOR", p.vendor);
  addkv(c, "CATEGORY", p.cat[0]);
  if (opt(p.cat[1]).size() > 0) addkv(c, "SUBCATEGORY1", p.cat[1]);
  if (opt(p.cat[2]).size() > 0) addkv(c, "SUBCATEGORY2", p.cat[2]);
  addkv(c, "DESCRIPTION", p.descr);
  addkv(c, "WASCRYPTED", CoreStrg(p.crypted != 0 ? "1" : "0"));
  addkv(c, "VALIDATIONREQUIRED", CoreStrg(p.valreq != 0 ? "1" : "0"));
  addkv(c, "CACHEDFILE", p.cached);
  const CoreStrg text = doc.totxt(false, false);
  // A module slot's file carries its module's base name in front, joined by an underscore; chrxml
  // tries such a prefixed name when the plain one is missing. The index key below stays the plain
  // base.
  const CoreStrg file = p.used != 0 && p.module != 0
                            ? filename(p.modname, true) + CoreStrg("_") + filename(p.name, true) + CoreStrg(".XML")
                            : base + CoreStrg(".XML");
  if (wrok(cachedir_ + file)) savef(cachedir_ + file, text, true);
  ixputl(base, text, false);
}

bool CorePlib::chred(int32_t i, CoreStrg name, CoreStrg modsub) {
  if (i < 0 || cacheon_ == 0) return false;
  CorePent* p = slot(i);
  if (p == nullptr) return false;
  // A malformed cache counts as no cache, so an exception from parsing ends here as false and does
  // not reach the caller.
  try {
    return args_.cachecsv != 0 ? chrcsv(*p, name) : chrxml(*p, name, modsub);
  } catch (...) {
    return false;
  }
}

bool CorePlib::chrcsv(CorePent& p, const CoreStrg& name) {
  const CoreStrg file = cachenm(name, ".CSV");
  // Tested before the index is asked: an index text alone is not enough, so deleting the cache
  // file also disables its entry.
  if (!fexists(cachedir_, file)) return false;
  CoreStrg text = ixtxt(name);
  // An index text with too few fields is passed over in favour of the file, which then has to pass
  // the same count itself.
  const bool fromix = text != CoreStrg("0") && nfields(text) >= kFields;
  if (!fromix) text = readtxt(cachedir_ + file);
  if (text == CoreStrg("0") || nfields(text) < kFields) return false;
  CoreSplt f('\t');
  f.split(text);
  p.file = f.line(0);
  p.name = f.line(2);
  // Categories are normalised on reading, so the current truncation setting applies whatever the
  // file holds: with truncation on, "Strings" becomes "STR".
  p.cat[0] = ctnrm(f.line(3));
  p.cat[1] = ctnrm(f.line(5));
  p.cat[2] = ctnrm(f.line(6));
  p.descr = f.line(7);
  p.cached = f.line(10);
  p.plugfile = f.line(1);
  p.crypted = static_cast<uint8_t>(f.line(8) == CoreStrg("1") ? 1 : 0);
  p.valreq = static_cast<uint8_t>(f.line(9) == CoreStrg("1") ? 1 : 0);
  p.used = 1;
  p.hdronly = 1;
  p.doc = CoreHndl<CoreXmlb>();
  // The slot is filled before this test, so a false answer for an outdated cache still leaves it
  // marked used and header only. Equal file times count as outdated.
  return fromix || filedays(cachedir_ + file) > filedays(p.cached);
}

bool CorePlib::chrxml(CorePent& p, const CoreStrg& name, const CoreStrg& modsub) {
  CoreStrg file = cachenm(name, ".XML");
  bool bymod = false;
  // The plain name wins; the module's prefixed name is tried only when the plain file is missing
  // and the entry names a module.
  if (!fexists(cachedir_, file) && modsub.size() > 0 && modsub != CoreStrg("0")) {
    file = mcatkey(modsub) + CoreStrg("_") + file;
    bymod = true;
  }
  if (!fexists(cachedir_, file)) return false;
  const CoreStrg text = ixtxt(name);
  const bool fromix = text != CoreStrg("0");
  CoreXml_ doc;
  CoreXmln* root = fromix ? doc.parse(text) : doc.rdfil(cachedir_ + file, false);
  if (root == nullptr || !root->haskv(CoreStrg("CACHE")) || root->getst(CoreStrg("CACHE")) == CoreStrg("0")) return false;
  const CoreXmln* c = root->findc(CoreStrg("CACHE"));
  p.file = getv(c, "ORIGINALFILENAME");
  p.name = getv(c, "NAME");
  p.cat[0] = ctnrm(getv(c, "CATEGORY"));
  // Cleared first so that values of the slot's previous program cannot remain when the keys are
  // absent.
  p.cat[1] = p.cat[2] = p.vendor = CoreStrg("");
  if (c->haskv(CoreStrg("SUBCATEGORY1"))) {
    // The second subcategory is read only beneath the first, so a cache with SUBCATEGORY2 alone
    // leaves both levels empty.
    p.cat[1] = ctnrm(getv(c, "SUBCATEGORY1"));
    if (c->haskv(CoreStrg("SUBCATEGORY2"))) p.cat[2] = ctnrm(getv(c, "SUBCATEGORY2"));
  }
  p.descr = getv(c, "DESCRIPTION");
  p.cached = getv(c, "CACHEDFILE");
  p.plugfile = getv(c, "KAVROFILE");
  p.crypted = static_cast<uint8_t>(c->getdb(CoreStrg("WASCRYPTED")) != 0 ? 1 : 0);
  p.valreq = static_cast<uint8_t>(c->getdb(CoreStrg("VALIDATIONREQUIRED")) != 0 ? 1 : 0);
  p.used = 1;
  p.hdronly = 1;
  // Drops the document of whatever the slot held before; with the header-only flag set, the
  // program is read on demand.
  p.doc = CoreHndl<CoreXmlb>();
  if (bymod) {
    p.module = 1;
    p.modname = modsub;
  }
  return fromix || filedays(cachedir_ + file) > filedays(p.cached);
}

void CorePlib::chdel(int32_t i) {
  if (i < 0) return;
  CorePent* p = slot(i);
  if (p == nullptr) return;
  const CoreStrg base = filename(p->file, true);
  const CoreStrg file = base + CoreStrg(args_.cachecsv != 0 ? ".CSV" : ".XML");
  if (fexists(cachedir_, file)) plat::removeFile(plat::resolvePath(slashes(cachedir_ + file).text()).c_str());
  // The text "0" makes ixputl remove the entry and return before it stores or appends anything.
  ixputl(base, CoreStrg("0"), false);
}

void CorePlib::ixput(CoreStrg name, CoreStrg text, bool noapp) { ixputl(name, text, noapp); }

void CorePlib::ixputl(const CoreStrg& name, const CoreStrg& text, bool noapp) {
  if (name == CoreStrg("0")) return;
  const CoreStrg key = name.trim().upper();
  // Repeats until nothing is left under the key, so the insert below leaves a single entry however
  // many there were.
  while (ix_.remov(key)) {
  }
  if (text == CoreStrg("0")) return;
  IxItem* it = ix_.insrt(key);
  if (it != nullptr) it->text = text;
  // ld2nd passes `noapp` while it replays the list file; without it every line read would be
  // appended to that file again.
  if (args_.cachecsv != 0 && args_.cache2nd != 0 && !noapp && lstf_) appln(key, text);
}

void CorePlib::appln(const CoreStrg& key, const CoreStrg& text) {
  // Appends only ever go after the lines already in the file: a file not
  // read in this run yet is read first, so the first append cannot truncate
  // it.
  if (lstrd_ == 0) {
    lstf_->read(lstpath_);
    // Puts the cursor behind the lines just read, so the line added below is the first one after
    // it.
    lstf_->cursor = lstf_->lines.count();
    lstrd_ = 1;
  }
  CoreStrg* line = lstf_->lines.addnw();
  *line = key + CoreStrg(kBs) + text;
  // A line not written now (a full disk, a refused path) stays in the list
  // and goes with the next flush.
  if (wrok(lstpath_)) lstf_->flush(lstpath_);
}

CoreStrg CorePlib::ixtxt(CoreStrg name) {
  // Held until the text has been copied into the result, since `it` points into the index itself.
  CoreLock hold(ix_.ilock);
  auto* b = ix_.tree.find(name);
  const IxItem* it = b != nullptr ? b->list.findn(name) : nullptr;
  return it != nullptr ? it->text : CoreStrg("0");
}

void CorePlib::ixsav() {
  // Before ixlod has run, the index lacks the entries of the existing file, and a rewrite would
  // lose them.
  if (ixload_ == 0 || args_.cachecsv != 0) return;
  CoreStrg text("<CACHE2NDLEVEL>");
  {
    CoreLock hold(ix_.ilock);
    // The walk starts after the head and stops at the node without a successor, so neither end of
    // the chain is read as a bucket. The index lock is taken before each bucket's list lock, the
    // order ld2nd uses too.
    for (auto* b = ix_.head.next; b != nullptr && b->next != nullptr; b = b->next) {
      CoreLock lh(b->list.lock);
      for (int32_t k = 0; k < b->list.array.count(); ++k)
        if (b->list.array[k] != nullptr) text += b->list.array[k]->text;
    }
  }
  text += CoreStrg("</CACHE2NDLEVEL>\r\n");
  const CoreStrg file = cachedir_ + CoreStrg("~2ndlevel.xml");
  if (args_.cache2nd != 0 && wrok(file)) writetxt(file.text(), text.text());
}

void CorePlib::ixlod() {
  if (cacheon_ == 0) return;
  try {
    CoreXml_ doc;
    CoreXmln* root = doc.rdfil(cachedir_ + CoreStrg("~2ndlevel.xml"), false);
    const CoreXmln* top = root != nullptr ? root->findc(CoreStrg("CACHE2NDLEVEL")) : nullptr;
    for (int32_t k = 0; top != nullptr && k < top->nkids(); ++k) {
      const CoreXmln* c = top->kid(k);
      if (c == nullptr || c->name != CoreStrg("CACHE") || !c->haskv(CoreStrg("ORIGINALFILENAME"))) continue;
      // Rebuilds the key chwrt used, the base of the program's file name, so that a later write
      // replaces this entry instead of adding a second.
      const CoreStrg key = filename(c->valrw(CoreStrg("ORIGINALFILENAME")).trim(), true);
      // The element is wrapped again so that each entry is a complete CACHE text, which chrxml can
      // parse alone and ixsav can join to others.
      const CoreStrg text = CoreStrg("<CACHE> ") + CoreXml_::xmtxt(c, 0, false, false) + CoreStrg("</CACHE>");
      ixputl(key, text, false);
    }
  } catch (...) {
    // A malformed index file is an unreadable one: what it gave so far stays.
  }
  // Set after a failed read as well, so ixsav may write a new index file from then on.
  ixload_ = 1;
}

void CorePlib::ld2nd() {
  if (args_.cache2nd == 0 || args_.cachecsv == 0 || !lstf_) return;
  CoreLock hold(lock_);
  lstf_->read(lstpath_);
  lstrd_ = 1;
  int32_t superseded = 0;
  CoreSplt rec(kBs);
  for (int32_t k = lstf_->cursor; k < lstf_->lines.count(); ++k) {
    const CoreStrg* raw = lstf_->lines.at(k);
    std::string t = raw != nullptr ? raw->text() : "";
    // A trailing line separator would otherwise end up in the last field of the record, the cached
    // file's path.
    if (!t.empty() && t.back() == lstf_->sep) t.pop_back();
    const CoreStrg line(t.c_str());
    CoreStrg key = line;
    CoreStrg value("");
    // A line without the separator byte is taken whole as a key with an empty value.
    const size_t cut = t.find(kBs);
    if (cut != std::string::npos) {
      key = CoreStrg(t.substr(0, cut).c_str());
      value = CoreStrg(t.substr(cut + 1).c_str());
    }
    // Counted before the store replaces the entry: three lines for one key, starting from an empty
    // index, count as two superseded.
    if (ix_.find(key) != nullptr) ++superseded;
    ixputl(key, value, true);
    lstf_->cursor = k + 1;
  }
  // Reaching the threshold is not enough: with a threshold of 10, ten superseded lines leave the
  // file alone and eleven rewrite it.
  if (superseded <= args_.compaction) return;
  auto fresh = std::make_unique<CoreTxtf>();
  {
    // The inner scope releases the index lock before the file is written.
    CoreLock ih(ix_.ilock);
    for (auto* b = ix_.head.next; b != nullptr && b->next != nullptr; b = b->next) {
      CoreLock lh(b->list.lock);
      for (int32_t k = 0; k < b->list.array.count(); ++k) {
        const IxItem* it = b->list.array[k];
        if (it == nullptr || it->name.size() <= 0) continue;
        *fresh->lines.addnw() = it->name + CoreStrg(kBs) + it->text;
      }
    }
  }
  if (wrok(lstpath_)) fresh->flush(lstpath_);
  // Later appends go through the compact list, not the one that still holds the superseded lines.
  lstf_ = std::move(fresh);
}
