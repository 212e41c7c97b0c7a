// Chunk documents of a slot: the compact XML text a host stores in its project
// to restore the program an instance runs, and its reader.

#include "engine/documents/CoreXml_.h"
#include "engine/documents/DocMerge.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

// A new element holding one value node (an element without children would be
// written as a bare value).
CoreXmln* keyval(const char* key, CoreXmln* value) {
  CoreXmln* e = new CoreXmln(key);
  e->addch(value);
  return e;
}
CoreXmln* keyval(const char* key, const CoreStrg& value) { return keyval(key, new CoreXmln(value)); }

// Replaces the first element `key` under `prog` by a new one at its end.
void replkey(CoreXmln* prog, const char* key, CoreXmln* value) {
  delete prog->takec(CoreStrg(key));
  prog->addch(keyval(key, value));
}

// The value of a key trimmed, `def` when the key is missing or "0".
CoreStrg chval(const CoreXmln* e, const char* key, const CoreStrg& def) {
  if (!e->haskv(CoreStrg(key))) return def;
  const CoreStrg v = e->getst(CoreStrg(key));
  return v == CoreStrg("0") ? def : v;
}

bool chhas(const CoreXmln* e, const char* key) {
  return e->haskv(CoreStrg(key)) && e->getst(CoreStrg(key)) != CoreStrg("0");
}

const char* const kCats[3] = {"CATEGORY", "SUBCATEGORY1", "SUBCATEGORY2"};

// A document whose root holds `e` alone.
CoreHndl<CoreXmlb> holding(CoreXmln* e) {
  CoreHndl<CoreXmlb> d(new CoreXml_());
  d->setrt(nullptr);
  d->root()->addch(e);
  return d;
}

}  // namespace

bool CorePlib::ChunkMemo::take(int32_t i, bool a, const CoreHndl<CoreXmlb>& pd, const CorePent& p) {
  valid = false;
  if (p.used == 0 || p.preset != 0 || p.hdronly != 0 || !p.doc.valid() || p.setdoc.get() != p.doc.get()) return false;
  slot = i;
  asis = a;
  patch = pd;
  doc = p.doc;
  file = p.file;
  altfile = p.altfile;
  vecfile = p.vecfile;
  crypted = p.crypted;
  valreq = p.valreq;
  valid = true;
  return true;
}

bool CorePlib::ChunkMemo::fits(const ChunkMemo& o) const noexcept {
  auto eq = [](const CoreStrg& x, const CoreStrg& y) { return x.size() == y.size() && x == y; };
  return valid && o.valid && slot == o.slot && asis == o.asis && patch.get() == o.patch.get() &&
         doc.get() == o.doc.get() && eq(file, o.file) && eq(altfile, o.altfile) && eq(vecfile, o.vecfile) &&
         crypted == o.crypted && valreq == o.valreq;
}

CoreStrg CorePlib::chkwr(int32_t i, bool asis, const CoreHndl<CoreXmlb>& patch) {
  // The key of this read: the same as the last one's, its chunk is this
  // one's (a state read asks again and again of a program that plays).
  ChunkMemo key;
  {
    CoreLock hold(lock_);
    const CorePent* p = usedsl(i);
    if (p != nullptr && key.take(i, asis, patch, *p) && key.fits(chkmemo_)) return chkmemo_.text;
  }
  CoreXml_ doc;
  doc.newdc(CoreStrg("SETUP"));
  CoreXmln* setup = doc.root()->findc(CoreStrg("SETUP"));
  setup->addch(keyval("SELECTEDPROGRAM", new CoreXmln(static_cast<int>(i))));
  if (patch.valid() && patch->root() != nullptr) {
    CoreXmln* pn = new CoreXmln("PATCH");
    setup->addch(pn);
    xmlcopy(patch->root(), 0, pn, CoreStrg(""), CoreStrg(""));
    // A patch document without children still gives an element.
    if (pn->nkids() == 0) pn->addch(new CoreXmln(""));
  }
  CoreStrg whole("0");
  {
    CoreLock hold(lock_);
    CorePent* p = usedsl(i);
    // The key is taken again with the slot as it is written.
    if (p == nullptr || !key.take(i, asis, patch, *p)) key.valid = false;
    try {
      if (p != nullptr && p->preset != 0) chkpl(setup, *p);
      else if (p != nullptr) chkpg(setup, i, *p, asis, whole);
    } catch (...) {
      key.valid = false;
      logmsg(CoreStrg("Chunk of slot not written whole: ") + CoreStrg(static_cast<int>(i)), 0, 2);
    }
  }
  CoreStrg text = whole != CoreStrg("0") ? whole : doc.totxt(false, false);
  if (key.valid) {
    key.text = text;
    CoreLock hold(lock_);
    chkmemo_ = std::move(key);
  }
  return text;
}

void CorePlib::chkpl(CoreXmln* setup, const CorePent& p) {
  CoreXmln* k = new CoreXmln("KAVROPLUGIN");
  setup->addch(k);
  k->addch(keyval("NAME", p.name));
  k->addch(keyval("VENDOR", p.vendor));
  k->addch(keyval("KAVROFILE", p.plugfile));
  for (int c = 0; c < 3; ++c)
    if (p.cat[c].size() > 0) k->addch(keyval(kCats[c], p.cat[c]));
  if (!p.doc.valid() || p.doc->root() == nullptr) return;
  const CoreXmln* own = p.doc->root()->findc(CoreStrg("KAVROPLUGIN"));
  const CoreXmln* inc = own != nullptr ? own->findc(CoreStrg("KAVROINCEPTION")) : nullptr;
  if (inc == nullptr) return;
  CoreXmln* copy = new CoreXmln(inc->name);
  k->addch(copy);
  xmlcopy(inc, 0, copy, CoreStrg(""), CoreStrg(""));
  if (copy->nkids() == 0) copy->addch(new CoreXmln(""));
}

void CorePlib::chkpg(CoreXmln* setup, int32_t i, CorePent& p, bool asis, CoreStrg& whole) {
  if (p.hdronly != 0) readp(i, p.file, CoreStrg("0"), 1, false, p.entpatch);
  // A slot whose program could not be read gives SETUP and SELECTEDPROGRAM.
  if (p.used == 0 || !p.doc.valid() || p.doc->root() == nullptr) return;
  // The slot's document is copied as it would read back from its text (the
  // chunk is written from the copy), without writing and reading that text.
  CoreXml_ copy;
  CoreXmln* root = copy.reread(*p.doc);
  if (root == nullptr) return;
  if (asis && root->haskv(CoreStrg("SETUP"))) {
    whole = copy.totxt(false, false);
    return;
  }
  const CoreStrg progkey("PROGRAM");
  CoreXmln* prog = root->mkpth(&progkey, 1);
  // An empty PROGRAM element holds its value node only; the keys go beside it.
  if (prog->nkids() == 1 && prog->first()->nkids() == 0 && prog->first()->name.trim().size() == 0)
    prog->remch(prog->first(), false);
  replkey(prog, "SEQUENCE", new CoreXmln(static_cast<int>(i)));
  replkey(prog, "ORIGINALFILENAME", new CoreXmln(p.file));
  if (p.altfile != CoreStrg("0")) replkey(prog, "ORIGINALALTERNATIVEFILENAME", new CoreXmln(p.altfile));
  replkey(prog, "VECTORFILENAME", new CoreXmln(p.vecfile));
  replkey(prog, "WASCRYPTED", new CoreXmln(static_cast<int>(p.crypted != 0 ? 1 : 0)));
  replkey(prog, "VALIDATIONREQUIRED", new CoreXmln(static_cast<int>(p.valreq != 0 ? 1 : 0)));
  root->remch(prog, true);
  setup->addch(prog);
}

int32_t CorePlib::chksl(const CoreXmln* e, bool byseq) {
  const int32_t seq = e->getid(CoreStrg("SEQUENCE"), 0);
  int32_t at = -1;
  if (!byseq) at = fndnm(chval(e, "NAME", CoreStrg("0")), true);
  if (at < 0) at = seq;
  if (at < 0 || at > maxsl_) {
    logmsg(CoreStrg("Chunk slot refused: ") + CoreStrg(static_cast<int>(at)), 0, 2);
    return -1;
  }
  return at;
}

void CorePlib::chfiles(const CoreXmln& e, CorePent& p) {
  p.file = chval(&e, "ORIGINALFILENAME", CoreStrg("dummy.xml"));
  p.vecfile = chval(&e, "VECTORFILENAME", p.file);
}

int32_t CorePlib::chknm(const CoreXmln& e, bool byseq, CoreStrg& file, CoreStrg& vec) {
  // The names come from an entry of its own, never one of the library's.
  CorePent p;
  chfiles(e, p);
  file = CoreFsys::confined(p.file) ? args_.progsub + p.file : CoreStrg("0");
  vec = vecof(p, false);
  // Only tried: a host's thread never waits behind a bank read.
  if (!lock_.tryac()) return -2;
  int32_t at = -1;
  try {
    at = chksl(&e, byseq);
  } catch (...) {
    at = -2;
  }
  lock_.relse();
  return at > maxsl_ ? -1 : at;
}

void CorePlib::chkfl(int32_t at, CoreXmln* e, bool preset) {
  CorePent* p = slot(at);
  if (p == nullptr) {
    delete e;
    return;
  }
  clrsl(at);
  p->used = 1;
  p->preset = static_cast<uint8_t>(preset ? 1 : 0);
  p->hdronly = p->deferred = p->module = 0;
  p->name = chval(e, "NAME", CoreStrg(""));
  p->vendor = chval(e, "VENDOR", CoreStrg(""));
  if (preset) {
    // A plug-in preset keeps its texts as they are.
    p->plugfile = chval(e, "KAVROFILE", CoreStrg(""));
    for (int c = 0; c < 3; ++c) p->cat[c] = chval(e, kCats[c], CoreStrg(""));
  } else {
    chfiles(*e, *p);
    if (chhas(e, "ORIGINALALTERNATIVEFILENAME")) p->altfile = e->getst(CoreStrg("ORIGINALALTERNATIVEFILENAME"));
    p->crypted = static_cast<uint8_t>(chhas(e, "WASCRYPTED") && e->getdb(CoreStrg("WASCRYPTED")) != 0 ? 1 : 0);
    p->valreq = static_cast<uint8_t>(
        chhas(e, "VALIDATIONREQUIRED") && e->getdb(CoreStrg("VALIDATIONREQUIRED")) != 0 ? 1 : 0);
    for (int c = 0; c < 3; ++c)
      p->cat[c] = chhas(e, kCats[c]) ? ctnrm(e->getst(CoreStrg(kCats[c]))) : CoreStrg("");
  }
  p->doc = holding(e);
}

int32_t CorePlib::chkrd(CoreStrg text, bool byseq, bool& lazy, bool& ignore, int32_t forced, bool resolve,
                        CoreHndl<CoreXmlb>* patch) {
  lazy = false;
  ignore = false;
  CoreLock hold(lock_);
  try {
    CoreXml_ doc;
    CoreXmln* root = doc.parse(text);
    CoreXmln* setup = root != nullptr ? root->findc(CoreStrg("SETUP")) : nullptr;
    if (setup == nullptr) {
      logmsg(CoreStrg("Chunk without SETUP"), 0, 2);
      return 0;
    }
    if (setup->findc(CoreStrg("CHUNKIGNORE")) != nullptr) {
      ignore = true;
      return 0;
    }
    int32_t answer = setup->getid(CoreStrg("SELECTEDPROGRAM"), -1);
    if (answer < -1 || answer > maxsl_) {
      logmsg(CoreStrg("Chunk slot refused: ") + CoreStrg(static_cast<int>(answer)), 0, 2);
      answer = -1;
    }
    if (CoreXmln* pn = setup->findc(CoreStrg("PATCH")); pn != nullptr && patch != nullptr) {
      CoreHndl<CoreXmlb> pd(new CoreXml_());
      pd->newdc(CoreStrg("SETUP"));
      // The chunk document is dropped afterwards, so its nodes move over.
      while (pn->nkids() > 0) {
        CoreXmln* c = pn->first();
        pn->remch(c, true);
        pd->root()->addch(c);
      }
      *patch = pd;
    }
    for (int32_t k = setup->nkids() - 1; k >= 0; --k) {
      CoreXmln* e = setup->kid(k);
      const CoreStrg nm = e->name.upper();
      if (nm == CoreStrg("PROGRAMLAZY")) {
        lazy = true;
        continue;
      }
      const bool prog = nm == CoreStrg("PROGRAM");
      if (!prog && nm != CoreStrg("KAVROPLUGIN")) continue;
      int32_t at = prog && forced >= 0 ? forced : chksl(e, byseq);
      if (at > maxsl_) at = -1;
      if (at < 0) continue;
      setup->remch(e, true);
      chkfl(at, e, !prog);
      answer = at;
    }
    if (lazy && resolve && setup->haskv(CoreStrg("ORIGINALFILENAME"))) {
      const int32_t at = fndfl(setup->getst(CoreStrg("ORIGINALFILENAME")), answer);
      if (at >= 0) answer = at;
    }
    return answer;
  } catch (...) {
    logmsg(CoreStrg("Chunk not read"), 0, 2);
    return 0;
  }
}
