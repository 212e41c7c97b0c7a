// The program-wide keys of a load: identification and version, memory
// switches, the plain-file list and its import, the sibling element, gains,
// trims, rates, look-ahead, alignment and mode switches, and the background
// job section TMS1. Every key is read from the PROGRAM section under the
// document reading rule (ProgKeys).
#include <cstdint>
#include <vector>

#include "engine/documents/FsysHelpers.h"
#include "engine/documents/Levels.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgKeys.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"

namespace {

CoreStrg keysNm(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

void logkey(const CoreStrg& key) { logmsg(key, 2, 3); }
void keysLogval(const CoreStrg& key, const CoreStrg& value) { logmsg(key + CoreStrg(":") + value, 2, 3); }

}  // namespace

// Rebuilds the list from scratch, so entries of an earlier load do not survive. ldplain later
// walks what is stored here.
void CoreProg::rdplain(const CoreXmln& p) {
  const ProgKeys k(p);
  plainlist.delall();
  loadtag = CoreStrg("PLAINPATH");
  plainpath = k.sd(loadtag, CoreStrg(""));
  for (int32_t n = 1; n <= 2; ++n) {
    loadtag = keysNm("PLAIN", n);
    // A missing number adds no entry and does not end the loop, so PLAIN2 alone gives a list of
    // one.
    if (!k.has(loadtag)) continue;
    Plain* e = plainlist.addnw();
    e->file = k.st(loadtag);
    e->key = k.st(keysNm("PLAINKEY", n));
  }
}

// Copies the listed files into fsys and therefore has to run after rdplain. An entry that fails
// any test is passed over without stopping the rest.
void CoreProg::ldplain() {
  if (!fsys.valid()) return;
  for (int32_t i = 0; i < plainlist.count(); ++i) {
    const Plain* e = plainlist.at(i);
    if (e == nullptr) continue;
    // The two parts are joined with no separator, so PLAINPATH must bring its own: "a/" and "b"
    // give "a/b", but "a" and "b" give "ab". Joining before the check means the prefix is judged
    // too.
    const CoreStrg rel = plainpath + e->file;
    // Names come from the document: only names that stay inside the data
    // folders, stored under a key that stays inside the vector folder.
    if (!CoreFsys::confined(rel) || !CoreFsys::confined(e->key)) continue;
    CoreStrg full("");
    // The data folder is tried first, so it wins when both folders hold the name.
    if (fexists(datadir, rel)) {
      full = datadir + rel;
    } else if (fexists(cfgdir, rel)) {
      full = cfgdir + rel;
    } else {
      continue;
    }
    int64_t size = -1;
    CoreHndl<CoreBstr> s = fopenbs(full, size);
    // An item holds at most INT32_MAX bytes: a larger file is skipped like a
    // missing one.
    if (s->mode != CoreBstr::kFile || size < 0 || size > INT32_MAX) continue;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and is still registered, with length 0. Registration comes
    // after the read, so a failed read leaves no item behind.
    if (size > 0 && s->read(bytes.data(), static_cast<int32_t>(size)) != 1) continue;
    s->close();
    uint8_t existed = 0;
    const int32_t id = fsys->regit(existed, slashes(vecdir + e->key), false, true, true, false);
    fsys->setit(id, bytes.data(), static_cast<int32_t>(size), false, CoreStrg("0"), false, false);
  }
}

void CoreProg::rdwide(const CoreXmln& p, bool applyrate) {
  const ProgKeys k(p);
  // Stores the name in loadtag and returns a reference to that member, not a copy. A later use of
  // loadtag therefore means the key looked up last, and putting another key() call in between
  // changes what the has() tests and log lines refer to.
  auto key = [&](const char* name) -> const CoreStrg& {
    loadtag = CoreStrg(name);
    return loadtag;
  };
  // A positive switch, its name logged when it is on.
  auto flag = [&](const char* name, uint8_t& field, bool logit) {
    // Written on every call, so a switch left on by an earlier load is cleared when the key is not
    // positive.
    field = k.pos(key(name)) ? 1 : 0;
    if (logit && field != 0) logkey(loadtag);
  };

  // 4. Sibling element.
  vorsekelement = k.has(key("VORSEKELEMENT")) ? k.in(loadtag) : -1;
  vorsekelementname = k.st(key("VORSEKELEMENTNAME"));
  vorsekgroup = k.st(key("VORSEKGROUP"));

  // 5. Switches and gains.
  uint8_t refresh = 0;
  // Goes through a local byte because flag() writes to a plain uint8_t, while the member is set
  // with store().
  flag("FORCEGUIREFRESH", refresh, true);
  forceguirefresh.store(refresh);
  flag("FORCEDISABLERATECONVERSION", forcedisableratechange, true);
  if (k.has(key("GAINOUT"))) {
    const double f = dbtolin(k.db(loadtag));
    // The control takes half the linear factor, so a factor of 1.0 lands at 0.5; the log shows the
    // factor before halving. Without the key the control is left alone.
    controls[9]->setrw(f * 0.5, true, false, true);
    keysLogval(loadtag, CoreStrg(f));
  }
  if (k.has(key("GAININ"))) {
    const double f = dbtolin(k.db(loadtag));
    controls[8]->setrw(f * 0.5, true, false, true);
    keysLogval(loadtag, CoreStrg(f));
  }
  if (k.has(key("GAINPADOUT"))) {
    gainpadout = dbtolin(k.db(loadtag));
    keysLogval(loadtag, CoreStrg(gainpadout));
  }
  if (k.has(key("GAINPADIN"))) {
    gainpadin = dbtolin(k.db(loadtag));
    keysLogval(loadtag, CoreStrg(gainpadin));
  }
  evfsextension = k.id(key("EVFSEXTENSION"), 0);
  funsextension = k.id(key("FUNSEXTENSION"), 0);
  // Any nonzero number counts here, so -1 turns it on, unlike the switches read through flag(),
  // which need a positive value.
  noedit = k.in(key("NOEDIT")) != 0 ? 1 : 0;
  timestretchtype = k.id(key("TIMESTRETCHTYPE"), -1);
  // loadtag still names TIMESTRETCHTYPE, so the two factors are read only when a type is given and
  // otherwise keep their values.
  if (k.has(loadtag)) {
    timestretchf1 = k.id(key("TIMESTRETCHF1"), 1);
    timestretchf2 = k.id(key("TIMESTRETCHF2"), 1);
  }

  // 6. Trim sources: bound to the text with range 0..1, or to the constant
  // 1.0 when absent.
  const struct {
    const char* name;
    CoreHndl<CoreMvar>* var;
  } trims[] = {
      {"GAINPADINTRIMSOURCE", &gainpadintrim},
      {"GAINPADINTRIM2SOURCE", &gainpadintrim2},
      {"GAINPADOUTTRIMSOURCE", &gainpadouttrim},
      {"GAINPADOUTTRIM2SOURCE", &gainpadouttrim2},
      {"GAINPADINTRIMLEFTSOURCE", &gainpadintrimlr[0]},
      {"GAINPADINTRIMRIGHTSOURCE", &gainpadintrimlr[1]},
      {"GAINPADOUTTRIMLEFTSOURCE", &gainpadouttrimlr[0]},
      {"GAINPADOUTTRIMRIGHTSOURCE", &gainpadouttrimlr[1]},
  };
  // Each row holds the address of a member handle, so the loop binds the program's own variables,
  // and both branches call setsr so that no binding from an earlier load remains.
  for (const auto& t : trims) {
    if (k.has(key(t.name))) {
      const CoreStrg src = k.st(loadtag);
      (*t.var)->setsr(src, 0.0, 1.0);
      keysLogval(loadtag, src);
    } else {
      (*t.var)->setsr(CoreStrg(""), 1.0, 1.0);
    }
  }

  // 7. Level, bypass, rate and grouping.
  if (k.has(key("GAINPADTRIMRAISESTEP"))) {
    gainpadtrimraisestep = dbtolin(k.db(loadtag));
    // The reciprocal is kept beside the step: 2.0 gives 0.5. Without the key both are 0 and no
    // division takes place.
    gainpadtrimraiseinv = 1.0 / gainpadtrimraisestep;
  } else {
    gainpadtrimraisestep = gainpadtrimraiseinv = 0.0;
  }
  gainir = dbtolin(p.getdb(key("GAINIR")));
  keysLogval(loadtag, CoreStrg(gainir));
  uint8_t selfbypass = 0;
  flag("SOFTWAREBYPASS", selfbypass, true);
  softwarebypass.store(selfbypass);
  // Cleared first, so it ends as 1 only when the caller allows a rate change and the key is
  // present.
  forcerate = 0;
  if (applyrate && k.has(key("FORCERATE"))) {
    srate(k.in(loadtag));
    keysLogval(loadtag, CoreStrg(static_cast<int>(samplerate)));
    forcerate = 1;
  }
  forcerate0 = forcerate1 = 1.0;
  // The document can switch this on but not off: without a positive key the master setting
  // decides.
  forcearia = k.pos(key("FORCEARIA")) ? 1 : masterforcearia;
  if (k.pos(key("FORCEQUADRORUNNING"))) {
    quadrorunning0 = quadrorunning1 = 1;
    logkey(loadtag);
  }
  flag("DISABLE", disable, true);
  forcepeak = k.has(key("FORCEPEAK")) ? k.in(loadtag) : -1;
  if (k.has(key("GROUP"))) {
    // Keeps the low eight bits, so 258 becomes 2 and -1 becomes 255.
    group = static_cast<uint8_t>(static_cast<uint32_t>(k.id(loadtag, 0)) & 0xFFu);
    keysLogval(loadtag, CoreStrg(static_cast<int>(group)));
  }
  const CoreStrg kBegin("SYNCINITBEGIN"), kEnd("SYNCINITEND");
  loadtag = kBegin;
  if (k.has(kBegin) && k.has(kEnd) && busslots.valid()) {
    const auto begin = static_cast<int16_t>(k.id(kBegin, 0));
    const auto end = static_cast<int16_t>(k.id(kEnd, 0));
    // The counter is wider than int16_t so that it can step past an end of 32767 and stop. A
    // negative begin starts at 0, so -3 to 2 visits slots 0, 1 and 2; a begin above end visits
    // none.
    for (int32_t s = begin < 0 ? 0 : begin; s <= end; ++s)
      if (busslots->has(s)) busslots->clear(static_cast<int16_t>(s));
  }
  flag("ENABLESIDECHAINFILTER", enablesidechainfilter, true);
  chanfunconfig = k.has(key("CHANFUNCONFIG")) ? static_cast<int16_t>(k.id(loadtag, 0)) : int16_t{-1};

  // 8. Look-ahead and rates.
  lookahead = k.id(key("LOOKAHEAD"), 0);
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(lookahead)));
  lookaheaddisplacement = k.id(key("LOOKAHEADDISPLACEMENT"), 0);
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(lookaheaddisplacement)));
  // Without the key the name of source slot 124 is used, so the variable is bound and logged in
  // either case.
  lookaheadsource = k.sd(key("LOOKAHEADSOURCE"), sources->slotn(124)->name);
  lookaheadvar->setsr(lookaheadsource, 0.0, 1.0);
  keysLogval(loadtag, lookaheadsource);
  if (k.has(key("AHEADTYPE"))) aheadtype = k.id(loadtag, 0);
  programrate = k.id(key("PROGRAMRATE"), -1);
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(programrate)));
  kernelprogramrate = k.id(key("KERNELPROGRAMRATE"), -1);
  if (k.has(loadtag)) {
    // Uses samplerate, so this has to stay after the FORCERATE step, which may change it.
    kernelprogramratesamples = ppmscale(samplerate, kernelprogramrate);
    keysLogval(loadtag, CoreStrg(static_cast<int>(kernelprogramrate)));
  }

  // 9. Alignment and analysis modes.
  rt = k.st(key("RT"));
  td = k.id(key("TD"), 0);
  vl = k.st(key("VL"));
  alignbalance = k.db(key("ALIGNBALANCE"));
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(alignbalance));
  flag("TRAINMODE", trainmode, true);
  flag("JITTERMODE", jittermode, true);
  flag("FIRSTPEAKMODE", firstpeakmode, true);
  // Tests that FIRSTPEAKMODE is present, not that it is on: the threshold is also read for a mode
  // given as 0.
  if (k.has(loadtag)) {
    firstpeakthreshold = k.has(key("FIRSTPEAKTHRESHOLD")) ? dbtolin(k.db(loadtag)) : 0.0;
  }
  flag("HRTFMODE", hrtfmode, true);
  flag("RAWMODE", rawmode, true);
  // Reset on every load, while silverthreshold keeps its value when the mode is off.
  silverwindow = 0;
  flag("SILVERMODE", silvermode, true);
  if (silvermode != 0) {
    silverthreshold = dbtolin(p.getdb(key("SILVERTHRESHOLD")));
    silverwindow = k.in(key("SILVERWINDOW"));
  }
  syncversion = k.in(key("SYNCVERSION"));
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(syncversion)));
  alignoffset = k.id(key("ALIGNOFFSET"), 0);
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(alignoffset)));
  alignoffsetsamples = k.id(key("ALIGNOFFSETSAMPLES"), 0);
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(alignoffsetsamples)));

  // 10. Mode switches.
  flag("FORCEOT2", forceot2, true);
  flag("INVISIBLETHREAD", invisiblethread, true);
  flag("FORCEHYBRID", forcehybrid, true);
  flag("FORCEMONO", forcemono, true);
  hdim = static_cast<int16_t>(k.id(key("HDIM"), 0));
  if (k.has(loadtag)) keysLogval(loadtag, CoreStrg(static_cast<int>(hdim)));

  // 11. Background job section TMS1.
  loadtag = keysNm("TMS", 1);
  if (const CoreXmln* t = k.sec(loadtag)) {
    const ProgKeys tk(*t);
    // Lifts a negative tmsmax to 0 once a job section exists; larger values stay.
    if (tmsmax < 0) tmsmax = 0;
    const CoreStrg a = tk.st(CoreStrg("A"));
    const CoreStrg fun = tk.st(CoreStrg("FUN"));
    job->postj(a, fun, tk.in(CoreStrg("TARGET")), tk.dd(CoreStrg("BMIN"), 0.0), tk.dd(CoreStrg("BMID"), 0.0),
               tk.dd(CoreStrg("BMAX"), 0.0));
    keysLogval(loadtag, a + CoreStrg(":") + fun);
  } else {
    job->clrjb();
  }
}

void CoreProg::rdmix(const CoreXmln& p, bool keepvalues, bool wasforced) {
  const ProgKeys k(p);
  // The options-only pass keeps the Controls' values; a program with
  // FORCEMEMORY, and the one loaded right after it, has its values applied.
  const bool optionsonly = keepvalues && forcememory == 0 && !wasforced;
  // expandedmixes adds numbers past 10: with 4 the loop runs to MIX14, unless kControls ends it
  // sooner.
  for (int32_t n = 1; n <= 10 + expandedmixes && n <= kControls; ++n) {
    // MIX9 and MIX10 are controls[8] and controls[9], which rdwide also sets from GAININ and
    // GAINOUT. Skipping them here leaves those controls untouched.
    if ((n == 9 && mix9 == 0) || (n == 10 && mix10 == 0)) continue;
    const CoreStrg mix = keysNm("MIX", n);
    loadtag = mix;
    CoreCntl& c = *controls[n - 1];
    // The link is dropped before any key is tested, so one from an earlier load cannot outlive its
    // key, even in the options-only pass.
    c.setex(nullptr, 0, CoreStrg(""));
    const bool present = k.has(mix);
    if (!optionsonly) {
      if (!present) {
        // An absent mix gets -1.0 and none of its options are read.
        c.setrw(-1.0, false, true, false);
        continue;
      }
      if (wasforced) {
        c.enabl();
      } else {
        c.setrw(k.db(mix), true, true, false);
      }
    } else if (!present) {
      continue;
    }
    // Option keys put the option name in front of the mix name, such as SLOPEMIX3 for MIX3.
    auto opt = [&](const char* key) { return k.st(CoreStrg(key) + mix); };
    c.setsl(opt("SLOPE"));
    c.setns(opt("NUMERICSLOPE"), k.fl(CoreStrg("NUMERICSWITCHMODE") + mix) ? 1 : 0);
    c.seten(opt("ENABLEDIRECT"), k.id(CoreStrg("ENABLETYPE") + mix, 0), opt("ENABLEMENU"), opt("ENABLEBITMAP"),
            opt("ENABLEGROUP"));
    // Only the twelve module instances can be linked; a larger number links
    // nothing.
    const int32_t ext = k.id(CoreStrg("NUMERICSLOPEEXTERN") + mix, 0);
    // The document counts from 1: module 1 is externals[0], and a function number of 1 is passed
    // as 0. An absent module key reads as 0 and links nothing, while an absent function number is
    // passed as -1.
    if (ext >= 1 && ext <= kExternals)
      c.setex(externals[ext - 1].get(), k.id(CoreStrg("NUMERICSLOPEEXTERNFND") + mix, 0) - 1,
              opt("NUMERICSLOPEEXTERNFNDKEY"));
  }
}
