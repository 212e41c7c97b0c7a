// State chunks: the host's opaque state as text, in a full form (the
// library's chunk of the current slot, the whole program) and a light form
// (the selection, the user-changeable values and the rate), the restore of
// either, and the host parameter write that marks the program changed.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsFrame.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/DocMerge.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Crc32.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/Logger.h"

namespace {

const CoreStrg kNoChunk("NOCHUNK");
constexpr uint32_t kParams = 32;  // parameter variables of a module instance

// SharedHold: a shared hold of the processing lock for a state read's
// scope, taken by waiting (`wait`) or by one attempt; the blocks join it.
class SharedHold {
 public:
  SharedHold(CoreSema& lock, bool wait) noexcept : lock_(lock) {
    if (wait)
      lock_.acqsh();
    else
      held_ = lock_.trysh();
  }
  ~SharedHold() {
    if (!held_) return;
    // A block inside ends first (it never waits).
    for (int i = 0; !lock_.relsh(); ++i) {
      if (i < 64)
        std::this_thread::yield();
      else
        plat::sleepMs(1);
    }
  }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  bool held() const noexcept { return held_; }

 private:
  CoreSema& lock_;
  bool held_ = true;
};

// keyval: a key node whose first child names the value.
CoreXmln* keyval(const char* key, CoreXmln* value) {
  CoreXmln* k = new CoreXmln(key);
  k->addch(value);
  return k;
}

// number: a chunk number ("%G", '.'); an exact zero is written "0.0" so the
// reading rule, which takes the text "0" as absent, still restores it.
CoreXmln* number(double v) { return v == 0.0 ? new CoreXmln("0.0") : new CoreXmln(v); }

// flushden: zero for a zero or denormal value (exponent field 0).
double flushden(double v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }

CoreStrg keyname(const char* head, int32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d", head, static_cast<int>(n));
  return CoreStrg(buf);
}

// trimmed: the text without leading and trailing white space.
CoreStrg trimmed(const CoreStrg& t) {
  const char* s = t.text();
  int32_t a = 0, b = t.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return CoreStrg(std::string(s + a, static_cast<size_t>(b - a)).c_str());
}

// nonnum: the text names a non-finite number ("nan", "inf", any case), which
// the number reader would otherwise take as 0.
bool nonnum(const CoreStrg& t) {
  std::string s(t.text(), static_cast<size_t>(t.size()));
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s.find("nan") != std::string::npos || s.find("inf") != std::string::npos;
}

}  // namespace

void CorePrcs::chklog(const char* head, const CoreStrg& text) {
  if (plib.valid() && plib->wascr(curslot)) {
    int32_t crc = 0;
    crc32up(text.text(), text.size(), crc);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s length %d crc %08X", head, static_cast<int>(text.size()),
                  static_cast<unsigned>(crc));
    logmsg(CoreStrg(buf), 0, 7);
    return;
  }
  logmsg(CoreStrg(head) + text, 0, 7);
}

int32_t CorePrcs::rateof() {
  CoreLock g(ratelock);
  return samplerate;
}

void CorePrcs::rcopy() {
  if (plib.valid() && ratelib.valid() && curslot >= 0) plib->cpyfr(curslot, curslot, *ratelib, false);
}

CoreStrg CorePrcs::takedc() {
  CoreStrg t("");
  CoreLock g(chunklock.get());
  std::swap(t, delayedck);
  return t;
}

CoreHndl<CoreXmlb> CorePrcs::patchof() {
  CoreLock g(patchlock);
  return patchdoc;
}

void CorePrcs::ptapp(const CoreStrg& text, bool quiet) {
  if (text.size() == 0) return;
  if (!quiet) patchcell->store(1);
  // A new document from the current one and the text: readers keep the
  // document they copied.
  CoreHndl<CoreXmlb> next(new CoreXml_());
  const CoreHndl<CoreXmlb> old = patchof();
  if (!(old.valid() && old->root() != nullptr && next->parse(old->totxt(false, false)) != nullptr &&
        next->root()->findc(CoreStrg("SETUP")) != nullptr))
    next->newdc(CoreStrg("SETUP"));
  CoreXmln* setup = next->root()->findc(CoreStrg("SETUP"));
  CoreXml_ in;
  if (CoreXmln* root = in.parse(text); root != nullptr && setup != nullptr) {
    // A SETUP section merges into SETUP; any other top-level section goes
    // under it.
    while (root->nkids() > 0) {
      CoreXmln* k = root->kid(0);
      root->remch(k, true);
      if (k->name.trim().upper() == CoreStrg("SETUP")) {
        xmlcopy(k, 0, setup, CoreStrg(""), CoreStrg(""));
        delete k;
      } else {
        CoreXmln holder("PATCH");
        holder.addch(k);
        xmlcopy(&holder, 0, setup, CoreStrg(""), CoreStrg(""));
      }
    }
  }
  {
    CoreLock g(patchlock);
    patchdoc = next;
  }
  if (!quiet) patchcell->store(0);
}

void CorePrcs::sparm(int16_t slot, double x, bool first) {
  if (bootcell->value() != 0 || !prog.valid()) return;
  const uint16_t u = static_cast<uint16_t>(slot);
  CoreHndl<CoreCntl> c = prog->controls[u > 127 ? 0 : u];
  if (!c.valid()) return;
  double old;
  {
    CoreLock g(c->lock.get());
    old = (c->value[c->cur] - c->min) * c->invrange;
  }
  c->setnm(x, first);
  if (!(old == x)) {
    progchanged.store(1);
    clipcell->store(0);
  }
}

CoreStrg CorePrcs::lightck() {
  CoreXml_ doc;
  doc.newdc(CoreStrg("SETUP"));
  CoreXmln* setup = doc.root() != nullptr ? doc.root()->findc(CoreStrg("SETUP")) : nullptr;
  if (setup == nullptr) return kNoChunk;
  // One read of the current slot: SELECTEDPROGRAM and the patch branches
  // name the same program even while another thread selects one.
  const int32_t cur = curslot;
  if (chunknamesprogram != 0) {
    if ((chunkpacking == 4 || chunkpacking == 6) && bootcell->value() == 0 && plib.valid()) {
      bool alt = false;
      setup->addch(keyval("ORIGINALFILENAME", new CoreXmln(plib->filnm(cur, alt, true))));
    }
    setup->addch(keyval("SELECTEDPROGRAM", new CoreXmln(static_cast<double>(cur < 0 ? 0 : cur))));
  }
  CoreXmln* lazy = new CoreXmln("PROGRAMLAZY");
  setup->addch(lazy);
  if (bootcell->value() == 0 && prog.valid()) {
    const int32_t n = std::min<int32_t>(cfg.EXPANDEDMIXES + 10, CoreProg::kControls);
    for (int32_t i = 0; i < n; ++i) {
      CoreHndl<CoreCntl> c = prog->controls[i];
      if (!c.valid() || !c->isenb()) continue;
      double v;
      {
        CoreLock g(c->lock.get());
        v = (c->value[0] - c->min) * c->invrange;
      }
      const bool map = (i != 8 && i != 9) || (i == 8 && cfg.MIX9 != 0) || (i == 9 && cfg.MIX10 != 0);
      if (map) v = flushden(2.0 * flushden(v) - 1.0);
      lazy->addch(keyval(keyname("MIX", i + 1).text(), number(v)));
    }
  }
  if (cfg.LAZYEXTERNALSKIP > 0 && bootcell->value() == 0 && prog.valid()) {
    // The module texts come from the copy the control threads refresh. A
    // copy of an earlier program is refreshed here first when the processing
    // lock is free at once (a shared hold the blocks join); else the texts
    // are left out rather than taken from the wrong program. A copy older
    // than the last control step a block made is refreshed the same way
    // first; else it is served as it stands.
    auto take = [this](CoreStrg* texts, bool fresh) {
      CoreLock g(ckcopylock);
      if (!ckvalid || ckgen != proggen.now() || (fresh && ckstale.load() != 0)) return false;
      for (int32_t k = 0; k < kExternals; ++k) texts[k] = ckexts[k];
      return true;
    };
    CoreStrg texts[kExternals];
    if (!take(texts, true) && !(ckrfsh() && take(texts, true))) take(texts, false);
    for (int32_t k = 0; k < kExternals; ++k)
      if (texts[k].size() > 0) lazy->addch(keyval(keyname("EXTERNAL", k + 1).text(), new CoreXmln(texts[k])));
  }
  lazy->addch(keyval("FORCERATE", new CoreXmln(static_cast<int>(rateof()))));
  const CoreHndl<CoreXmlb> pd = patchof();
  if (pd.valid() && pd->root() != nullptr) {
    // The patch section: the patch document's SETUP, whole or, with
    // CHUNKADDONSETUP, only the branches whose SEQUENCE is the current
    // program number.
    CoreXmln* patch = new CoreXmln("PATCH");
    setup->addch(patch);
    const CoreXmln* from = pd->root()->findc(CoreStrg("SETUP"));
    if (from != nullptr) {
      if (cfg.CHUNKADDONSETUP != 0) {
        xmlcopy(from, 0, patch, CoreStrg("SEQUENCE"), keyname("", cur));
      } else {
        xmlcopy(from, 0, patch, CoreStrg(""), CoreStrg(""));
      }
    }
  }
  return doc.totxt(false, false);
}

CoreStrg CorePrcs::fullck() {
  const bool patch = patchflag.load() != 0;
  if (!((bootcell->value() == 0 || patch) && (fellback == 0 || patch))) return kNoChunk;
  if (!plib.valid()) return kNoChunk;
  CoreStrg text("");
  try {
    {
      // The program is written out while no control thread changes it; the
      // blocks and the worker's runs read and change none of what it reads,
      // and a block that comes meanwhile shares the hold.
      SharedHold hold(*proclock, true);
      prgtx(text);
      if (ckhook != nullptr) ckhook(*this);
    }
    if (!patch) plib->settx(curslot, text);
    if (progchanged.load() == 0) return kNoChunk;
    return plib->chkwr(curslot, false, patchof());
  } catch (...) {
    return kNoChunk;
  }
}

CoreStrg CorePrcs::chunk(bool light) {
  CoreStrg out("");
  getck(out, light ? 1 : 0);
  return out;
}

int32_t CorePrcs::getck(CoreStrg& out, int32_t flag) {
  CoreLock serial(&getcklock);
  CoreStrg text("");
  if (bootcell->value() == 0 && flag != 0) {
    text = lightck();
  } else {
    if (failed()) return 0;
    text = fullck();
  }
  chklog("getck:", text);
  lastchunk = text;
  out = lastchunk;
  return out.size() + 1;
}

void CorePrcs::ckread() {
  // Cleared before the read: a step made meanwhile marks this copy again.
  ckstale.store(0);
  CoreStrg texts[kExternals];
  if (prog.valid())
    for (int32_t k = 0; k < kExternals; ++k) {
      CoreHndl<CoreMins> m = prog->getmins(static_cast<int16_t>(k));
      if (m.valid() && m->loaded()) texts[k] = m->prmtx();
    }
  CoreLock g(ckcopylock);
  for (int32_t k = 0; k < kExternals; ++k) ckexts[k] = texts[k];
  ckgen = proggen.now();
  ckvalid = 1;
}

bool CorePrcs::ckrfsh() noexcept {
  // A shared hold of the processing lock, one attempt: the read writes
  // nothing a block or the worker reads or writes (the module values are
  // peeked), so a block that comes meanwhile joins the hold and plays; the
  // control threads that change the program stay away.
  SharedHold hold(*proclock, false);
  if (!hold.held()) return false;
  try {
    ckread();
  } catch (...) {
    return false;  // out of memory: the copy stays as it was
  }
  if (ckhook != nullptr) ckhook(*this);
  return true;
}

void CorePrcs::lightrs(const CoreStrg& t, int32_t slot, bool reselect) {
  CoreXml_ doc;
  CoreXmln* root = doc.parse(t);
  CoreXmln* setup = root != nullptr ? root->findc(CoreStrg("SETUP")) : nullptr;
  CoreXmln* lazy = setup != nullptr ? setup->findc(CoreStrg("PROGRAMLAZY")) : nullptr;
  if (lazy == nullptr) return;
  if (cfg.CHUNKFIRSTLAZYFORCEDRATE != 0 && hostrate.load() == 0) {
    // A FORCERATE of 0 or less is no rate; the host's rate rules over it.
    const int32_t r = lazy->getin(CoreStrg("FORCERATE"));
    if (xmlkeyon(*lazy, CoreStrg("FORCERATE")) && r > 0 && setsr(r, false)) reselect = true;
    cfg.CHUNKFIRSTLAZYFORCEDRATE = 0;
  }
  if (slot != -1 && (cfg.LAZYOPTIMIZATION == 0 || slot != curslot)) {
    if (bootfail != 0) {
      selpr(0, false, false, false, false, true);
    } else {
      selpr(slot, false, false, cfg.NOMEMORY != 0, false, reselect);
    }
  }
  if (!prog.valid()) return;
  const bool hold = cfg.LAZYOPTIMIZATION != 0;
  if (hold) lckpd();
  const int32_t n = std::min<int32_t>(cfg.EXPANDEDMIXES + 10, CoreProg::kControls);
  for (int32_t i = 1; i <= n; ++i) {
    const CoreStrg key = keyname("MIX", i);
    if (!xmlkeyon(*lazy, key)) continue;
    const double v = lazy->getdb(key);
    if (!std::isfinite(v) || nonnum(lazy->getst(key))) {
      logmsg(CoreStrg("setck: value ignored: ") + key, 0, 3);
      continue;
    }
    CoreHndl<CoreCntl> c = prog->controls[i - 1];
    if (c.valid()) c->setrw(v, true, true, false);
  }
  if (hold) {
    flush(false, true);
    ulkpd();
  }
  if (cfg.LAZYEXTERNALSKIP > 0) extrs(*lazy);
}

void CorePrcs::extrs(const CoreXmln& lazy) {
  // The numbers are read first; the writes and the module set-up run under
  // the lock pair.
  CoreVect<double> values[kExternals];
  for (int32_t k = 0; k < kExternals; ++k) {
    const CoreStrg key = keyname("EXTERNAL", k + 1);
    if (!xmlkeyon(lazy, key)) continue;
    CoreVect<CoreStrg> pieces;
    txtlist(lazy.getst(key), pieces);
    values[k].resize(pieces.count());
    for (uint32_t j = 0; j < pieces.count(); ++j) {
      const double x = pieces.at(j)->todbl();
      *values[k].at(j) = x;
      if (!std::isfinite(x)) logmsg(CoreStrg("setck: value ignored: ") + key, 0, 3);
    }
  }
  prcsframe::Both both(*this);
  try {
    for (int32_t k = 0; k < kExternals && prog.valid(); ++k) {
      CoreHndl<CoreMins> m = prog->getmins(static_cast<int16_t>(k));
      if (!m.valid() || !m->loaded()) continue;
      const uint32_t n = std::min<uint32_t>(values[k].count(), kParams);
      for (uint32_t j = 0; j < n; ++j) {
        const double x = *values[k].at(j);
        CoreMvar& v = m->param(j);
        // Skipped: a constant, a non-finite number, a range of 0 (the
        // mapping would divide by it) and a variable bound to the shared
        // "OFF" or "ON" source (a write would change it for every variable
        // of the program bound to it).
        if (v.isconst != 0 || !v.slot.valid() || !std::isfinite(x) || v.range == 0.0) continue;
        if (v.slot->name == CoreStrg("OFF") || v.slot->name == CoreStrg("ON")) continue;
        v.slot->value.store(flushden(2.0 * (x - v.min) / v.range - 1.0));
      }
    }
    extlt(true, cfg.LAZYEXTERNALSKIP, true);
    ckread();
  } catch (...) {
    logerr(CoreStrg("setck: module values not restored"), 1);
  }
}

void CorePrcs::setck(const CoreStrg& text, int32_t length, int32_t flag) {
  // A chunk that cannot be restored (a malformed document, a failing
  // allocation) restores nothing; no exception reaches the host's call.
  try {
    setckr(text, length, flag);
  } catch (const CoreAnsx& e) {
    logerr(CoreStrg("setck: chunk not restored: ") + e.msg(), 2);
  } catch (...) {
    logerr(CoreStrg("setck: chunk not restored"), 2);
  }
}

bool CorePrcs::ckchk(const CoreStrg& text, int32_t length) noexcept {
  try {
    if (failed()) return true;
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(length, text.size()));
    const CoreStrg s = trimmed(CoreStrg(std::string(text.text(), static_cast<size_t>(n)).c_str()));
    if (s == kNoChunk || cfg.CHUNKIGNORE != 0) return true;
    CoreXml_ doc;
    const CoreXmln* setup = nullptr;
    try {
      const CoreXmln* root = doc.parse(s);
      setup = root != nullptr ? root->findc(CoreStrg("SETUP")) : nullptr;
    } catch (...) {
      setup = nullptr;
    }
    // A restore would read nothing from it and select program 0.
    if (setup == nullptr) return false;
    const bool lazy = setup->findc(CoreStrg("PROGRAMLAZY")) != nullptr;
    if (setup->findc(CoreStrg("CHUNKIGNORE")) != nullptr || (lazy && cfg.CHUNKIGNORELAZY != 0) || !plib.valid())
      return true;
    // The first program the state carries is the one it selects.
    for (int32_t k = 0; k < setup->nkids(); ++k) {
      const CoreXmln* e = setup->kid(k);
      const CoreStrg nm = e->name.upper();
      if (nm == CoreStrg("KAVROPLUGIN")) return true;
      if (nm != CoreStrg("PROGRAM")) continue;
      CoreStrg file(""), vec("");
      const int32_t at = plib->chknm(*e, cfg.KEEPSEQUENCE != 0, file, vec);
      if (at == -1) continue;
      if (file.size() == 0 && vec.size() == 0) return true;
      return ldhas(at, file, vec);
    }
    // Otherwise a program of the library, which is read at the boot; one
    // resolved by its file name is the library's to find.
    const int32_t slot = setup->getid(CoreStrg("SELECTEDPROGRAM"), -1);
    if (slot <= 0 || booting() || (lazy && setup->haskv(CoreStrg("ORIGINALFILENAME")))) return true;
    return ldhas(slot, !lazy);
  } catch (...) {
    // Nothing learnt: the restore itself decides.
    return true;
  }
}

void CorePrcs::setckr(const CoreStrg& text, int32_t length, int32_t flag) {
  CoreLock g(chunklock.get());
  // The chunk is its bytes up to the given length (or its first NUL).
  const int32_t n = std::max<int32_t>(0, std::min<int32_t>(length, text.size()));
  CoreStrg t(std::string(text.text(), static_cast<size_t>(n)).c_str());
  if (flag != 0) {
    delayedck = t;
    return;
  }
  {
    char buf[48];
    std::snprintf(buf, sizeof buf, "setck:%d-%d", static_cast<int>(n), failed() ? 1 : 0);
    logmsg(CoreStrg(buf), 0, 7);
  }
  if (failed()) return;
  restoring.store(1);
  struct Done {
    std::atomic<uint8_t>& f;
    ~Done() { f.store(0); }
  } done{restoring};
  if (rboot()) return;
  progchanged.store(1);
  if (ratesnap.size() > 0) {
    rcopy();
    selpr(curslot, true, false, false, false, true);
    t = ratesnap;
    ratesnap = CoreStrg("");
  }
  const CoreStrg s = trimmed(t);
  if (s == kNoChunk) {
    if (patchcell->value() != 0) {
      const bool recall = cfg.ADDONREPLACERECALL != 0 && fellback == 0 && prog.valid();
      double keep[CoreProg::kControls] = {};
      if (recall) {
        lckpd();
        for (int32_t i = 0; i < CoreProg::kControls; ++i)
          if (prog->controls[i].valid()) keep[i] = prog->controls[i]->nrmlz(false);
        ulkpd();
      }
      selpr(curslot, false, false, false, false, true);
      if (recall && prog.valid()) {
        lckpd();
        for (int32_t i = 0; i < CoreProg::kControls; ++i)
          if (prog->controls[i].valid()) prog->controls[i]->setnm(keep[i], true);
        ulkpd();
      }
      patchcell->store(0);
      return;
    }
    chklog("setck:", t);
    return;
  }
  bool reselect = false, lazy = false, skip = false;
  CoreHndl<CoreXmlb> patch;
  const int32_t slot = plib.valid() ? plib->chkrd(t, cfg.KEEPSEQUENCE != 0, lazy, skip, -1, true, &patch) : -1;
  if (patch.valid()) {
    patchcell->store(0);
    ptapp(patch->totxt(false, false), false);
    reselect = true;
  }
  const bool ignore = cfg.CHUNKIGNORE != 0 || (cfg.CHUNKIGNORELAZY != 0 && lazy) || skip;
  if (!ignore) {
    if (lazy) {
      lightrs(t, slot, reselect);
    } else if (slot != -1) {
      const CoreStrg alt = plib->altfn(slot);
      // Kept inverted: the force-rate flag. While a host rules the rate the
      // program loads at it (a state saved at another rate is converted).
      const bool force = cfg.DISABLEFORCERATE != 0 && hostrate.load() == 0;
      selpr(slot, false, force, false, true, true);
      if (force && cfg.DYNAMICRATECONVERSIONTYPE != 0 && setsr(0, true))
        selpr(slot, false, force, false, true, true);
      // The alternative name (still holding "$RATEKHZ") goes back where
      // altfn took it from; the file name stays the one the slot was read
      // under.
      if (slot >= 0 && !(alt == CoreStrg("0"))) plib->setaf(slot, alt);
    }
  }
  chklog("setck:", t);
}
