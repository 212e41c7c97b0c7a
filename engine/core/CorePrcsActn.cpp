// The posted-action interpreter of an engine instance: program, bank and
// slot operations that a requester (the display, the plug-in shell) runs as
// a chain of steps while the instance is held in standby. The requester
// writes the action message (NEXTSTEP names the first step, the other keys
// carry arguments and status labels) and polls; each poll runs one step,
// which stores the following step into NEXTSTEP and leaves a status line.
// A step name the interpreter does not know ends the action.
//
// Steps hold the lock pair (processing lock, then done lock) only while
// they read or change the loaded program, always through a scope guard, so
// every exit gives it back. The program's text is taken under the pair; the
// library calls, program selection, file writes and log lines come after.
// Numbers of the message read with atoi rules, saturating at the 32-bit
// limits; slot, bank and file values go to the library, whose lookups are
// bounded and confined.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsFrame.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

using prcsframe::Both;

// Msg: the action message and its reads.
struct Msg {
  CoreMxml& m;
  CoreStrg get(const char* key) const { return m.get(CoreStrg(key)); }
  int32_t num(const char* key) const { return get(key).toint(); }
  bool empty(const char* key) const { return get(key).size() <= 0; }
  void next(const char* step) const { m.put(CoreStrg("NEXTSTEP"), CoreStrg(step)); }
  // line: a label followed by a space and a value of the message.
  CoreStrg line(const char* label, const char* key) const { return get(label) + CoreStrg(" ") + get(key); }
};

// Kept: the current program's text taken under the lock pair, stored into
// its slot once the pair is released.
struct Kept {
  bool on = false;
  int32_t slot = -1;
  CoreStrg text{""};
};

// keep: takes the current program's text (the caller holds the lock pair)
// unless the last load fell back to program 0 and `always` is clear.
Kept keep(CorePrcs& p, bool always) {
  Kept k;
  if (!always && p.fellbackflag() != 0) return k;
  k.on = true;
  k.slot = p.currentslot();
  p.prgtx(k.text);
  return k;
}

// store: the kept text becomes its slot's program text.
void store(CorePrcs& p, const Kept& k) {
  if (k.on && p.proglibrary().valid()) p.proglibrary()->settx(k.slot, k.text);
}

// Control ranges: every control, or the gains and mixes (8 to
// EXPANDEDMIXES + 9, none when EXPANDEDMIXES is below -1).
struct Span {
  int32_t from, to;
};
Span span(const CorePrcs& p, bool gains) {
  if (!gains) return {0, CoreProg::kControls};
  const int32_t e = p.configuration().EXPANDEDMIXES;
  if (e < -1) return {0, 0};
  return {8, std::min<int32_t>(e + 10, CoreProg::kControls)};
}

// capture: each control of the span stores its normalised value; with
// `gains` a locked control keeps the one it stored before. The caller holds
// the lock pair.
void capture(CorePrcs& p, bool gains) {
  if (!p.program().valid()) return;
  const Span s = span(p, gains);
  for (int32_t i = s.from; i < s.to; ++i)
    if (CoreCntl* c = p.program()->controls[i].get()) c->nrmlz(gains);
}

// restore: each control of the span takes its stored normalised value into
// its first slot; with `gains` locked controls are left alone. The caller
// holds the lock pair.
void restore(CorePrcs& p, bool gains) {
  if (!p.program().valid()) return;
  const Span s = span(p, gains);
  for (int32_t i = s.from; i < s.to; ++i) {
    CoreCntl* c = p.program()->controls[i].get();
    if (c == nullptr) continue;
    double v;
    {
      CoreLock g(c->lock.get());
      if (gains && c->locked != 0) continue;
      v = c->normv;
    }
    c->setnm(v, true);
  }
}

// at: the first used slot at or after n, wrapping to 0.
int32_t at(CorePrcs& p, int32_t n) { return p.proglibrary().valid() ? p.proglibrary()->setsl(n, 1, nullptr, 0) : n; }

// current: the current slot, read while no load changes it.
int32_t current(CorePrcs& p) {
  Both both(p);
  return p.currentslot();
}

// keyslot: the slot NEWPROGRAM names through the memory-preset key index
// (NEWPROGRAM itself while the index is not built), then the first used
// slot at or after it.
int32_t keyslot(CorePrcs& p, const Msg& m) {
  const int32_t cur = current(p);
  const int32_t item = m.num("NEWPROGRAM");
  int64_t n = p.keyindex().valid() ? p.keyindex()->subst(cur, item) : item;
  n = std::max<int64_t>(std::min<int64_t>(n, INT32_MAX), INT32_MIN);
  return at(p, static_cast<int32_t>(n));
}

// nextused: the next used slot after `cur` other than slot 0, in one pass
// over the library; false when slot 0 is the only one found.
bool nextused(CorePrcs& p, int32_t cur, int32_t& out) {
  int32_t s = at(p, cur < INT32_MAX ? cur + 1 : 0);
  if (s == 0) s = at(p, 1);
  out = s;
  return s != 0;
}

void select(CorePrcs& p, int32_t slot) { p.selpr(slot, true, false, false, false, true); }

// nameline: LOADED, a space and the name of the program now loaded.
CoreStrg nameline(CorePrcs& p, const Msg& m) {
  CoreStrg name("");
  {
    Both both(p);
    if (p.program().valid()) name = p.program()->name;
  }
  return m.get("LOADED") + CoreStrg(" ") + name;
}

// targetline: LOADING, a space and NEWPROGRAM as a number ("0 " for zero).
CoreStrg targetline(const Msg& m) {
  const int32_t n = m.num("NEWPROGRAM");
  return m.get("LOADING") + CoreStrg(" ") + (n == 0 ? CoreStrg("0 ") : CoreStrg(static_cast<int>(n)));
}

// newslot: slot 0 for an empty NEWPROGRAM, else the used slot at or after it.
int32_t newslot(CorePrcs& p, const Msg& m) { return m.empty("NEWPROGRAM") ? 0 : at(p, m.num("NEWPROGRAM")); }

// readstep: a first step that reads a program and needs NEWPROGRAM.
bool readstep(const char* s) {
  for (const char* n : {"READPROGRAM", "READPROGRAMSKIPINITNOMEMORY", "READPROGRAMSKIPINIT",
                        "READPROGRAMGAINNOMEMORY", "READPROGRAMNOMEMORY"})
    if (std::strcmp(s, n) == 0) return true;
  return false;
}

// Steps sharing a body.
// clearbank: stores the current program, clears bank BANK.
CoreStrg clearbank(CorePrcs& p, const Msg& m, const char* next) {
  Kept k;
  {
    Both both(p);
    k = keep(p, false);
    m.next(next);
  }
  store(p, k);
  if (p.proglibrary().valid()) p.proglibrary()->clrbk(m.num("BANK"));
  return m.get("BANKCLEARED");
}

// keepstep: stores the current program into its slot.
CoreStrg keepstep(CorePrcs& p, const Msg& m, const char* next) {
  Kept k;
  {
    Both both(p);
    k = keep(p, false);
    m.next(next);
  }
  store(p, k);
  return targetline(m);
}

// reselect: selects slot 0 or the used slot at or after NEWPROGRAM.
CoreStrg reselect(CorePrcs& p, const Msg& m, const char* next) {
  select(p, newslot(p, m));
  m.next(next);
  return nameline(p, m);
}

// skipinit: the two "skip the start program" steps: the next used slot
// other than 0 is selected (with `nomemory` the controls keep their
// positions across it). Only slot 0 in use keeps the current program.
void skipinit(CorePrcs& p, const Msg& m, bool nomemory) {
  Kept k;
  int32_t cur;
  bool fell;
  {
    Both both(p);
    fell = p.fellbackflag() != 0;
    k = keep(p, false);
    if (nomemory && !fell) capture(p, false);
    cur = p.currentslot();
  }
  store(p, k);
  int32_t s = 0;
  if (nextused(p, cur, s)) select(p, s);
  if (nomemory) {
    Both both(p);
    if (p.fellbackflag() == 0) restore(p, false);
  }
  m.next("END");
}

// step: runs one step; false when the name is unknown.
bool step(CorePrcs& p, const Msg& m, const char* s, CoreStrg& status) {
  auto is = [s](const char* n) { return std::strcmp(s, n) == 0; };
  const PrcsConfig& cfg = p.configuration();
  if (is("READSETUP")) {
    status = clearbank(p, m, "READSETUP_1");
  } else if (is("READSETUP_1")) {
    if (p.proglibrary().valid())
      p.proglibrary()->ldbnk(m.get("LIBRARY"), m.num("BANK"), 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 0, CoreStrg("0"));
    status = m.line("LOADED", "LIBRARY");
    m.next("READSETUP_2");
  } else if (is("READSETUP_2") || is("CLEAREDBANK_2")) {
    select(p, at(p, current(p)));
    status = nameline(p, m);
    m.next("END");
  } else if (is("READPROGRAMSKIPINITNOMEMORY")) {
    skipinit(p, m, true);
  } else if (is("READPROGRAMSKIPINIT")) {
    skipinit(p, m, false);
  } else if (is("READPROGRAMNOMEMORY")) {
    Kept k;
    {
      Both both(p);
      const bool own = p.program().valid() && p.program()->forcenomemory != 0;
      if (p.fellbackflag() == 0 && cfg.FORCENOMEMORY == 0 && (cfg.NOMEMORY == 0 || own)) {
        k = keep(p, false);
        capture(p, false);
      }
      m.next("READPROGRAMNOMEMORY_2");
    }
    store(p, k);
    status = targetline(m);
  } else if (is("READPROGRAMGAINNOMEMORY")) {
    Kept k;
    {
      Both both(p);
      if (p.fellbackflag() == 0) {
        k = keep(p, false);
        capture(p, true);
      }
      m.next("READPROGRAMGAINNOMEMORY_2");
    }
    store(p, k);
    status = targetline(m);
  } else if (is("READPROGRAM")) {
    if (p.actmf(m.get("MIDICHANNEL"))) {
      m.next("END");
    } else {
      status = keepstep(p, m, "READPROGRAM_2");
    }
  } else if (is("READPROGRAM_2")) {
    if (!m.empty("NEWPROGRAM")) select(p, keyslot(p, m));
    status = nameline(p, m);
    m.next("END");
  } else if (is("READPROGRAMNOMEMORY_2")) {
    if (!m.empty("NEWPROGRAM")) {
      p.selpr(keyslot(p, m), true, false, cfg.NOMEMORY != 0, false, cfg.SOFTBATCHRELOAD == 0);
      Both both(p);
      if (p.fellbackflag() == 0 && cfg.NOMEMORY == 0 && cfg.FORCENOMEMORY == 0) restore(p, false);
    }
    status = nameline(p, m);
    m.next("END");
  } else if (is("READPROGRAMGAINNOMEMORY_2")) {
    if (!m.empty("NEWPROGRAM")) {
      select(p, keyslot(p, m));
      Both both(p);
      if (p.fellbackflag() == 0) restore(p, true);
    }
    status = nameline(p, m);
    m.next("END");
  } else if (is("CLEARBANK")) {
    status = clearbank(p, m, "CLEAREDBANK_2");
  } else if (is("DELETEMEMORYLOC")) {
    if (p.proglibrary().valid()) p.proglibrary()->clear(m.num("PROG"));
    status = m.line("DELETED", "PROG");
    m.next("END");
  } else if (is("REPLACEMEMORYLOC")) {
    status = keepstep(p, m, "REPLACEMEMORYLOC_2");
  } else if (is("REPLACEMEMORYLOC_2")) {
    status = reselect(p, m, "REPLACEMEMORYLOC_3");
  } else if (is("REPLACEMEMORYLOC_3")) {
    if (p.proglibrary().valid()) p.proglibrary()->clear(m.num("OLDPROGRAM"));
    status = m.line("DELETED", "OLDPROGRAM");
    m.next("END");
  } else if (is("OVERWRITEMEMORYLOC")) {
    if (p.proglibrary().valid()) p.proglibrary()->copys(m.num("OLDPROGRAM"), m.num("NEWPROGRAM"), true);
    status = m.line("MOVED", "OLDPROGRAM");
    m.next("END");
  } else if (is("SAVEBANK")) {
    if (p.proglibrary().valid()) p.proglibrary()->svbnk(m.get("LIBRARY"), m.num("BANK"));
    status = m.line("BANKSAVED", "BANKSTRING");
    m.next("END");
  } else if (is("SAVEPROGRAM")) {
    Kept k;
    {
      Both both(p);
      k = keep(p, true);
      m.next("SAVEPROGRAM_1");
    }
    store(p, k);
    status = m.get("SAVING");
  } else if (is("SAVEPROGRAM_1")) {
    p.svfil();
    status = m.get("SAVING");
    m.next("END");
  } else if (is("CHANGEHYBRID") || is("CHANGEMONO")) {
    const bool mono = is("CHANGEMONO");
    p.acthy(mono, m.get(mono ? "BVFORCEMONO" : "BVFORCEHYBRID") == CoreStrg("1"));
    status = m.get(mono ? "MONO" : "HYBRID");
    m.next(mono ? "CHANGEMONO_2" : "CHANGEHYBRID_2");
  } else if (is("CHANGEHYBRID_2")) {
    status = keepstep(p, m, "CHANGEHYBRID_3");
  } else if (is("CHANGEMONO_2")) {
    status = keepstep(p, m, "CHANGEMONO_3");
  } else if (is("CHANGEHYBRID_3") || is("CHANGEMONO_3")) {
    status = reselect(p, m, "END");
  } else if (is("VERSIONING")) {
    status = m.get("SAVING");
    m.next("VERSIONING_2");
  } else if (is("VERSIONING_2")) {
    p.slver(m.get("VERSIONINGNAME"));
    status = m.get("SAVING");
    m.next("END");
  } else if (is("TEST")) {
    // Holds the polling thread (never the audio thread) so a requester can
    // see how it copes with a slow step.
    plat::sleepMs(p.teststepwait());
    status = CoreStrg("TEST");
    m.next("END");
  } else if (is("DYNAMICRELOAD")) {
    if (p.ratelisttaken() != 0) {
      // The state goes across the reload as a light chunk.
      const CoreStrg state = p.chunk(true);
      // The slot is reloaded from the rate-conversion copy of the library.
      p.rcopy();
      select(p, current(p));
      p.setck(state, state.size(), 0);
      p.rldone();
    }
    status = CoreStrg("DYNAMICRELOAD");
    m.next("END");
  } else if (is("DELAYEDCHUNK")) {
    // Taken out under the lock a deferred restore writes it under.
    const CoreStrg t = p.takedc();
    if (t.size() > 0) p.setck(t, t.size(), 0);
    status = CoreStrg("DELAYEDCHUNK");
    m.next("END");
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool CorePrcs::actmf(const CoreStrg& chan) noexcept {
  const int32_t m = cfg.MIDICHANNEL;
  if (m == 42 && slave == 0) return true;
  if (m < 0) return false;
  return chan.size() > 0 && chan.toint() >= 0 && chan.toint() != m;
}

void CorePrcs::acthy(bool mono, bool on) {
  if (!prog.valid()) return;
  Both both(*this);
  CoreProg& g = *prog;
  const uint8_t f = on ? 1 : 0;
  if (mono) {
    g.forcemono = f;
    return;
  }
  CoreElem* e0 = g.elems.count() > 0 ? g.elems.at(0) : nullptr;
  if (e0 != nullptr) {
    if (g.forcehybrid != 0) {
      // The hybrid element (the last record) hands element 0 its fast-rate
      // length and fade-out.
      const int32_t e = g.elemcount;
      CoreElem* h = e >= 0 && static_cast<uint32_t>(e) < g.elems.count() ? g.elems.at(static_cast<uint32_t>(e)) : nullptr;
      if (h != nullptr && h->flag != 0) {
        e0->iVirn3dim = h->iVirn3dim;
        e0->iVtfadeoutext = h->iVtfadeoutext;
        e0->forceot2 = 0;
        h->forceot2 = 0;
        g.forceot2 = 0;
      }
    } else {
      e0->iVirn3dim = e0->n3cap;
      e0->forceot2 = 0;
      g.smooth = -1;
      g.forceot2 = 0;
    }
    // The program writer writes element 0's lengths again.
    e0->dimschanged = 1;
  }
  g.forcehybrid = f;
}

bool CorePrcs::action(CoreHndl<CoreMxml> store, uint8_t& outflag, CoreStrg& out) {
  outflag = 0;
  if (!store.valid()) return false;
  Msg m{*store};
  const CoreStrg name = m.get("NEXTSTEP");
  const char* s = name.text();
  // A program-reading first step without a target changes nothing.
  if (readstep(s) && m.empty("NEWPROGRAM")) return false;
  logmsg(CoreStrg("batch ") + name, 0, 2);
  smpby(true, 0, true);
  txput(out, CoreStrg(""));
  CoreStrg status("");
  if (step(*this, m, s, status)) {
    txput(out, status);
    return false;
  }
  smpby(false, 0, true);
  logmsg(CoreStrg("batch terminated"), 0, 2);
  return true;
}

void CorePrcs::actfs(int32_t slot, const CoreStrg& name) {
  // Only the loaded program has a program object to write.
  if (slot != curslot) {
    logmsg(CoreStrg("actfs: not the current slot: ") + name, 0, 3);
    return;
  }
  svfil();
}
