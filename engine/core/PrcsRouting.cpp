/*
 * Fills the table of channel words and channel functions from document cells and hands out copies
 * of its texts. A routing file goes through rtlod, which checks the name and fetches the text,
 * then rdfil, which parses it and finds the cell of the setup number, then rtrdc, which copies
 * that cell into the table. rtrdc stores B and C as plainly written, so rtcfg has to run after it
 * for them to follow the configuration number.
 */
#include "engine/core/PrcsRouting.h"

#include "engine/core/PrcsConfig.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

const CoreStrg& nulls() {
  static const CoreStrg kNull("NULL");
  return kNull;
}

// rd16: a present key as a 16-bit value, else the current one.
int16_t rd16(const CoreXmln& node, const char* name, int16_t cur) {
  const CoreStrg k(name);
  return PrcsConfig::keyon(node, k) ? static_cast<int16_t>(node.getid(k, 0)) : cur;
}

// putkey: sets a key of a record's list (a key present takes the new text).
void putkey(CoreList<rtkey>& keys, const CoreStrg& name, const CoreStrg& text) {
  rtkey* k = keys.findn(name);
  if (!k) k = keys.insnm(name);
  CoreLock g(keys.lock);
  k->text = text;
}

}  // namespace

void PrcsRouting::rtclr() {
  CoreLock g(tlock);
  INPUT = 0;
  OUTPUT = 0;
  for (rtfun& f : funs) f.FUN = nulls();
}

void PrcsRouting::rtrdc(const CoreXmln& cell, bool position) {
  INPUT = rd16(cell, "INPUT", INPUT);
  OUTPUT = rd16(cell, "OUTPUT", OUTPUT);
  if (position) {
    ROW = rd16(cell, "ROW", ROW);
    COL = rd16(cell, "COL", COL);
  }
  // Entries count from 1 and records from 0, so CHANFUN1 fills funs[0] and CHANFUN24 fills
  // funs[23]. An absent entry leaves its record as it was.
  for (int32_t n = 1; n <= kFuns; ++n) {
    const CoreXmln* e = cell.findc(CoreStrg("CHANFUN") + CoreStrg(static_cast<int>(n)));
    if (!e) continue;
    rtfun& f = funs[n - 1];
    const CoreStrg fun = xmlgetsd(e, CoreStrg("FUN"), nulls());
    const CoreStrg a = xmlgetsd(e, CoreStrg("A"), nulls());
    const CoreStrg b = xmlgetsd(e, CoreStrg("B"), nulls());
    const CoreStrg c = xmlgetsd(e, CoreStrg("C"), nulls());
    const CoreStrg d = xmlgetsd(e, CoreStrg("D"), nulls());
    {
      // The texts are read from the document beforehand, so a getter waiting on tlock waits only
      // for these assignments.
      CoreLock g(tlock);
      f.FUN = fun;
      f.A = a;
      f.B = b;
      f.C = c;
      f.D = d;
    }
    for (int32_t i = 0; i < e->nkids(); ++i) {
      const CoreXmln* k = e->kid(i);
      // Names are stored trimmed and in upper case, the form cfgvl asks for. Keys missing from
      // this entry keep the text of an earlier load.
      const CoreStrg name = k->name.trim().upper();
      putkey(f.keys, name, xmlgetsd(e, name, CoreStrg("")));
    }
  }
}

int16_t PrcsRouting::rtlod(const CoreStrg& name, const CoreHndl<CoreFsys>& fsys, const CoreHndl<CorePool>& pool,
                           const CoreStrg& dataPath) {
  // The name is set before the load is tried, so rname gives the requested file even when the
  // result is -2.
  strname(name);
  int16_t r = -2;
  // A routing file name comes from programs and text settings: one that
  // could leave the manager's folder counts as missing.
  if (!CoreFsys::confined(name)) {
    logerr(CoreStrg("routing file refused: ") + name, 3);
  } else {
    CoreHndl<CoreFsys> fs = fsys.valid() ? fsys : CoreHndl<CoreFsys>(new CoreFsys(pool, dataPath, false));
    // "0" marks a text that was not read, so a file holding just 0 also ends in -2.
    CoreStrg text("0");
    bool opened = false;
    {
      CoreLock g(fs->lock);
      if (fs->exist(name)) text = fs->getas(name, opened, false);
    }
    if (opened && text != CoreStrg("0")) r = rdfil(text);
  }
  result = r;
  // A result of -1 still counts as loaded, because the file itself was read.
  loaded = r != -2 ? 1 : 0;
  return r;
}

int16_t PrcsRouting::rdfil(const CoreStrg& text) {
  CoreXml_ doc;
  CoreXmln* root = nullptr;
  try {
    root = doc.parse(text);
  } catch (const CoreAnsx&) {
    return -2;
  }
  CoreXmln* routing = root ? root->fndrc(CoreStrg("ROUTING")) : nullptr;
  // Leaving before rtclr keeps the old table; past that call it is cleared even when no cell
  // matches.
  if (!routing) return -1;
  rtclr();
  int16_t ordinal = -1;
  for (int32_t i = 0; i < routing->nkids(); ++i) {
    const CoreXmln* row = routing->findc(CoreStrg("ROW") + CoreStrg(static_cast<int>(i)));
    if (!row) continue;
    for (int32_t j = 0; j < row->nkids(); ++j) {
      const CoreXmln* cell = row->findc(CoreStrg("COL") + CoreStrg(static_cast<int>(j)));
      if (!cell) continue;
      // Only cells that exist are counted: with ROW0 holding COL0 and COL1, a match at ROW1, COL0
      // gives 2.
      ++ordinal;
      if (cell->getid(CoreStrg("SETUP"), -1) == setup) {
        ROW = static_cast<int16_t>(i);
        COL = static_cast<int16_t>(j);
        rtrdc(*cell);
        return ordinal;
      }
    }
  }
  return -1;
}

CoreStrg PrcsRouting::cfgvl(int32_t n, const CoreStrg& key) {
  if (n < 0 || n >= kFuns) return CoreStrg("");
  CoreList<rtkey>& keys = funs[n].keys;
  if (config >= 0) {
    // With config 2 and key B this looks for CONFIGB2 first, then falls back to B.
    if (rtkey* k = keys.findn(CoreStrg("CONFIG") + key + CoreStrg(static_cast<int>(config)))) {
      CoreLock g(keys.lock);
      return k->text;
    }
  }
  if (rtkey* k = keys.findn(key)) {
    CoreLock g(keys.lock);
    return k->text;
  }
  return CoreStrg("");
}

void PrcsRouting::rtcfg() {
  for (int32_t n = 0; n < kFuns; ++n) {
    if (text(n, RtText::FUN) == nulls()) continue;
    // cfgvl reads the key list and not the current B, so switching the configuration back finds
    // the original value again. Both values are fetched before tlock is taken, so the list lock is
    // not nested inside it.
    const CoreStrg b = cfgvl(n, CoreStrg("B"));
    const CoreStrg c = cfgvl(n, CoreStrg("C"));
    CoreLock g(tlock);
    funs[n].B = b;
    funs[n].C = c;
  }
}

CoreStrg PrcsRouting::text(int32_t n, RtText which) {
  if (n < 0 || n >= kFuns) return nulls();
  CoreLock g(tlock);
  const rtfun& f = funs[n];
  switch (which) {
    case RtText::FUN: return f.FUN;
    case RtText::A: return f.A;
    case RtText::B: return f.B;
    case RtText::C: return f.C;
    default: return f.D;
  }
}

CoreStrg PrcsRouting::rname() const {
  CoreLock g(tlock);
  return name_;
}

void PrcsRouting::strname(const CoreStrg& name) {
  CoreLock g(tlock);
  name_ = name;
}
