// CoreProg::rdmods and the section readers it calls: the LFO, RAWFUN, FUN,
// EVF, DNM and ENV sections of a program document.
#include <algorithm>
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgKeys.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

namespace {

CoreStrg modsNm(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

const CoreStrg kOff("OFF");

// The low 16 bits of a 32-bit value, as a signed value.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Texts and numbers of a sub-section that may be missing: a missing node
// reads every key as absent.
CoreStrg subst(const CoreXmln* s, const char* key) { return s != nullptr ? s->getst(CoreStrg(key)) : CoreStrg(""); }
double subdb(const CoreXmln* s, const char* key) { return s != nullptr ? s->getdb(CoreStrg(key)) : 0.0; }
// A null node gives a null result, so envcfg can go down two levels, LEVEL and then COMMON,
// without testing in between.
const CoreXmln* subsec(const CoreXmln* s, const char* key) {
  return s != nullptr ? s->findc(CoreStrg(key)) : nullptr;
}

CoreStrg modsColon() { return CoreStrg(":"); }

}  // namespace

// Writes each valid slot it visits whether or not its section exists, so an earlier program's
// settings are replaced. The max fields end as the highest index in use, and the test for that
// differs by kind: an LFO needs its section, a FUN needs a non-blank A.
void CoreProg::rdmods(const CoreXmln& p) {
  const ProgKeys k(p);

  // LFO1..LFO4: an absent section loads the start values.
  for (int32_t n = 1; n <= kLfos; ++n) {
    const CoreStrg sec = modsNm("LFO", n);
    loadtag = sec;
    double minrate = 0.0, maxrate = 0.0, phase = 0.0, quant = 0.0;
    CoreStrg src(""), shape(""), phasesrc("");
    if (k.has(sec)) {
      lfomax = std::max(lfomax, n - 1);
      const ProgKeys lk(*p.findc(sec));
      // Sets loadtag as it hands back the key, so a read that throws is logged under that key.
      auto key = [&](const char* name) {
        loadtag = CoreStrg(name);
        return loadtag;
      };
      minrate = lk.db(key("MINRATE"));
      maxrate = lk.db(key("MAXRATE"));
      src = lk.st(key("SOURCE"));
      if (lk.has(key("SHAPE"))) shape = lk.st(CoreStrg("SHAPE"));
      if (lk.has(key("PHASEFACTOR"))) phase = lk.db(CoreStrg("PHASEFACTOR"));
      if (lk.has(key("PHASESOURCE"))) phasesrc = lk.st(CoreStrg("PHASESOURCE"));
      if (lk.has(key("RATEQUANTIZE"))) quant = lk.db(CoreStrg("RATEQUANTIZE"));
    }
    if (lfos[n - 1].valid()) lfos[n - 1]->load(minrate, maxrate, quant, src, shape, phase, phasesrc);
  }

  // RAWFUN1..RAWFUN8.
  for (int32_t n = 1; n <= kRawfuns; ++n) {
    const CoreStrg sec = modsNm("RAWFUN", n);
    loadtag = sec;
    CoreStrg a(""), b(""), fun(""), c(""), d("");
    uint8_t unbounded = 0;
    if (k.has(sec)) {
      rawfunmax = std::max(rawfunmax, n - 1);
      const ProgKeys rk(*p.findc(sec));
      a = rk.st(CoreStrg("A"));
      b = rk.st(CoreStrg("B"));
      fun = rk.st(CoreStrg("FUN"));
      c = rk.st(CoreStrg("C"));
      d = rk.st(CoreStrg("D"));
      unbounded = rk.db(CoreStrg("DISABLEBOUNDS")) != 0.0 ? 1 : 0;
    }
    if (rawfuns[n - 1].valid()) rawfuns[n - 1]->setup(a, b, c, d, fun, samplerate, -1.0, unbounded);
  }

  // FUN1..FUN24, their slope documents under the program-level FILEPATH. A
  // FILEPATH that could lead out of the vector folder is not used.
  loadtag = CoreStrg("FILEPATH");
  CoreStrg funpath = k.st(loadtag);
  // A refused path does not fail the load: it is logged, and the slope documents are then looked
  // for under vecdir itself.
  if (!CoreFsys::confined(funpath)) {
    logerr(CoreStrg("FILEPATH refused: ") + funpath, 1);
    funpath = CoreStrg("");
  }
  const CoreStrg folder = vecdir + funpath;
  for (int32_t n = 1; n <= kFuns; ++n) {
    const CoreStrg sec = modsNm("FUN", n);
    loadtag = sec;
    CoreStrg a(""), b(""), fun(""), slope(""), slopedoc(""), slopekey("");
    bool unbounded = false;
    int32_t slopetype = 0;
    // Function nodes are linked first; the pass after the loop unlinks those above the final
    // funmax, and srcchk may unlink more.
    funnodes.link(static_cast<uint32_t>(n - 1));
    if (k.has(sec)) {
      const ProgKeys fk(*p.findc(sec));
      a = fk.st(CoreStrg("A"));
      // A section whose A is blank is still loaded but does not raise funmax.
      if (a.trim().size() > 0) funmax = std::max(funmax, n - 1);
      b = fk.st(CoreStrg("B"));
      fun = fk.st(CoreStrg("FUN"));
      unbounded = fk.db(CoreStrg("DISABLEBOUNDS")) != 0.0;
      if (fk.has(CoreStrg("SLOPE"))) {
        slope = fk.st(CoreStrg("SLOPE"));
        slopedoc = fk.st(CoreStrg("SLOPEDOCUMENT"));
        slopetype = fk.id(CoreStrg("SLOPETYPE"), 0);
        slopekey = fk.st(CoreStrg("SLOPEKEY"));
      }
    }
    if (funs[n - 1].valid())
      funs[n - 1]->load(a, b, fun, unbounded, slope, slopedoc, slopetype, slopekey, fsys, folder);
  }
  // Caps the range at 12 functions plus funsextension. With funsextension 0 and a non-blank A in
  // FUN15, funmax is 14 before this line and 11 after, so nodes 12 and up are unlinked although
  // FUN15 was loaded. With funmax at -1 the unlinking starts at node 0.
  funmax = std::min(funmax, funsextension + 11);
  for (int32_t i = std::max(funmax + 1, 0); i < kFuns; ++i) funnodes.unlink(static_cast<uint32_t>(i));
  for (int32_t i = 0; i < kXybufs && static_cast<uint32_t>(i) < xybufs.count(); ++i) {
    if (CoreXybf* x = xybf(xybufs.at(static_cast<uint32_t>(i)))) x->clear();
  }

  // EVF1..EVF16: followers 5 to 16 without a section of their own may read
  // EVF1's as a copy.
  for (int32_t i = 0; i < kEvfs && static_cast<uint32_t>(i) < evfs.count(); ++i) {
    const CoreStrg sec = modsNm("EVF", i + 1);
    loadtag = sec;
    CoreHndl<CoreEvfm>& m = evfs.at(static_cast<uint32_t>(i));
    if (!m.valid()) continue;
    // Index 4 is EVF5. scdef decides two things: whether the follower may copy EVF1, and what
    // SIDECHAIN defaults to in evfcfg. EVF2 to EVF4 without a section of their own are unloaded.
    const uint8_t scdef = i >= 4 && disablesidechain == 0 ? 1 : 0;
    uint8_t used = 0;
    if (k.has(sec)) {
      logmsg(sec, 2, 3);
      used = rdevf(*p.findc(sec), m, 0, scdef);
    } else if (scdef != 0 && k.has(CoreStrg("EVF1"))) {
      loadtag = CoreStrg("EVF1");
      used = rdevf(*p.findc(loadtag), m, 1, scdef);
    } else {
      m->unlod();
      continue;
    }
    // rdevf returns 0 for a copy, so copies do not raise evfmax. With disableevf set, a used
    // follower puts evfmax at 0 whatever it held before.
    if (used != 0) evfmax = disableevf != 0 ? 0 : std::max(evfmax, i);
  }
  // The limit is index 5, the sixth follower, plus evfsextension: with an extension of 0, a used
  // EVF9 raises evfmax to 8 and this line brings it back to 5.
  evfmax = std::min(evfmax, evfsextension + 5);

  // DNM1, DNM2, then ENV1, ENV2.
  for (int32_t i = 0; i < kDnms; ++i) {
    const CoreStrg sec = modsNm("DNM", i + 1);
    loadtag = sec;
    if (!dnms[i].valid()) continue;
    if (k.has(sec)) {
      logmsg(sec, 2, 3);
      if (rddnm(*p.findc(sec), dnms[i]) != 0) dnmmax = std::max(dnmmax, i);
    } else {
      dnms[i]->load();
    }
  }
  for (int32_t i = 0; i < kEnvs; ++i) {
    const CoreStrg sec = modsNm("ENV", i + 1);
    loadtag = sec;
    if (!envs[i].valid()) continue;
    if (k.has(sec)) {
      logmsg(sec, 2, 3);
      if (rdenv(*p.findc(sec), envs[i]) != 0) envmax = std::max(envmax, i);
    } else {
      envs[i]->clear();
    }
  }
}

// Turns the section into a complete Args without touching the follower. Texts are read first and
// the switches derived from them afterwards, so an absent source key, read as OFF, leaves its
// switch false.
CoreEvfm::Args CoreProg::evfcfg(const CoreXmln& sec, uint8_t copy, uint8_t scdef) const {
  const ProgKeys k(sec);
  auto key = [](const char* name) { return CoreStrg(name); };
  auto text = [&](const char* name, const CoreStrg& def) { return k.sd(key(name), def); };
  // An int that is present, else 0.
  auto whole = [&](const char* name) { return k.id(key(name), 0); };
  auto nonzero = [&](const char* name) { return k.has(key(name)) && k.db(key(name)) != 0.0; };
  auto boolean = [&](const char* name) { return k.in(key(name)) != 0; };

  CoreEvfm::Args a;
  const int32_t minatk = whole("MINATTACK"), maxatk = whole("MAXATTACK");
  a.atksrc = text("ATTACKSOURCE", CoreStrg(""));
  const int32_t minrel = whole("MINRELEASE"), maxrel = whole("MAXRELEASE");
  a.relsrc = text("RELEASESOURCE", CoreStrg(""));
  a.outbal = k.db(key("OUTPUTBALANCE"));
  a.stereobal = k.dd(key("STEREOBALANCE"), 0.5);
  // Kind 9 marks a copy and replaces whatever EXP says. rdevf tests the kind, not the copy
  // argument, so a section that writes EXP 9 itself is also reported as not used.
  a.kind = copy != 0 ? int16_t{9} : low16(whole("EXP"));
  a.summode = low16(whole("SUM"));
  a.bussrc = text("BUSBALANCESOURCE", kOff);
  a.datksrc = text("DATTACKSOURCE", kOff);
  a.drelsrc = text("DRELEASESOURCE", kOff);
  a.eatert = nonzero("ENABLEEATERT");
  a.eaterks = nonzero("ENABLEEATERTKS");
  a.smooth = k.db(key("SMOOTH"));
  a.adjust = k.db(key("ADJUST"));
  const double inadjust = k.db(key("INPUTADJUST"));
  a.condadjust = k.db(key("CONDITIONALINPUTADJUST"));
  a.overshoot = k.db(key("OVERSHOOT"));
  a.order = k.has(key("ORDER")) ? k.in(key("ORDER")) : 1;
  // An explicit SIDECHAIN wins over scdef, so EVF5 and up can turn it off with 0.
  a.sidechain = k.has(key("SIDECHAIN")) ? k.db(key("SIDECHAIN")) != 0.0 : scdef != 0;
  a.oatksrc = text("OATTACKSOURCE", kOff);
  a.orelsrc = text("ORELEASESOURCE", kOff);
  // Without FILTERSOURCE the other filter keys are ignored and the order is 0; with it, an absent
  // FILTERORDER means 1.
  const bool hasfilter = k.has(key("FILTERSOURCE"));
  a.filttext = text("FILTERSOURCE", kOff);
  a.filttype = hasfilter ? k.in(key("FILTERTYPE")) : 0;
  a.filtfreq = hasfilter ? k.db(key("FILTERFREQUENCY")) : 0.0;
  a.filtorder = hasfilter ? (k.has(key("FILTERORDER")) ? k.in(key("FILTERORDER")) : 1) : 0;
  a.direct_route = boolean("ROUTINGDIRECT");
  a.direct_rev = k.has(key("ROUTINGDIRECT")) && boolean("ROUTINGDIRECTREVERSED");
  a.manual = boolean("MANUALPROCESSING");
  const int32_t minchatk = whole("MINCHARGEATTACK"), minchrel = whole("MINCHARGERELEASE");
  a.insrc = text("SOURCE", kOff);
  a.scoperate = sec.getdb(key("SSCOPERATE"));
  a.scopedim = sec.getin(key("SSCOPEDIM"));

  // The six times are scaled with samplerate, which must therefore be set before rdmods runs. The
  // trace line in rdevf reads the keys again to show the times as written.
  a.minatk = ppmscale(samplerate, minatk);
  a.maxatk = ppmscale(samplerate, maxatk);
  a.minrel = ppmscale(samplerate, minrel);
  a.maxrel = ppmscale(samplerate, maxrel);
  a.minchatk = ppmscale(samplerate, minchatk);
  a.minchrel = ppmscale(samplerate, minchrel);
  a.fs = static_cast<double>(samplerate);

  a.bus = a.bussrc != kOff;
  // One source is enough for direct, but outsrc needs both: with OATTACKSOURCE set and
  // ORELEASESOURCE absent, outsrc is false.
  a.direct = a.datksrc != kOff || a.drelsrc != kOff;
  a.outsrc = a.oatksrc != kOff && a.orelsrc != kOff;
  a.filtsrc = a.filttext != kOff;
  a.bysource = a.insrc != kOff;
  // The conditional value replaces INPUTADJUST and is not added to it. With INPUTADJUST 2 and
  // CONDITIONALINPUTADJUST 3, inadjust is 3 when the program's switch is on and 2 when it is off;
  // a conditional value of 0 also leaves 2.
  a.inadjust = conditionalinputadjust != 0 && a.condadjust != 0.0 ? a.condadjust : inadjust;
  // These are value0 and value1 of load_, stored before it calls rdmods.
  a.inalign = chkvalue0;
  a.outalign = chkvalue1;
  a.postmode = aheadtype;
  return a;
}

// Returns 1 if the follower counts toward evfmax and 0 for kind 9. Logging comes before setup, so
// the settings are already in the log if setup throws.
uint8_t CoreProg::rdevf(const CoreXmln& sec, CoreHndl<CoreEvfm> m, uint8_t copy, uint8_t scdef) {
  const CoreEvfm::Args a = evfcfg(sec, copy, scdef);
  const ProgKeys k(sec);
  // The trace line: times as written, then the settings and the switches
  // whose key is present.
  CoreStrg line("");
  auto add = [&](const CoreStrg& s) { line += s + modsColon(); };
  auto asread = [&](const char* name) { return CoreStrg(k.db(CoreStrg(name))); };
  add(asread("MINATTACK"));
  add(asread("MAXATTACK"));
  add(a.atksrc);
  add(asread("MINRELEASE"));
  add(asread("MAXRELEASE"));
  add(a.relsrc);
  add(CoreStrg(a.outbal));
  add(CoreStrg(a.stereobal));
  add(CoreStrg(static_cast<int>(a.kind)));
  add(a.bussrc);
  add(a.datksrc);
  add(a.drelsrc);
  for (const char* name : {"ENABLEEATERT", "ENABLEEATERTKS", "SMOOTH", "ADJUST", "INPUTADJUST",
                           "CONDITIONALINPUTADJUST", "OVERSHOOT", "ORDER", "SIDECHAIN"})
    if (k.has(CoreStrg(name))) add(CoreStrg(name));
  add(a.oatksrc);
  add(a.orelsrc);
  if (k.has(CoreStrg("FILTERSOURCE"))) {
    add(CoreStrg(static_cast<int>(a.filttype)));
    add(a.filttext);
    add(CoreStrg(a.filtfreq));
  }
  add(asread("MINCHARGEATTACK"));
  add(asread("MINCHARGERELEASE"));
  logmsg(line, 3, 3);
  if (m.valid()) m->setup(a);
  // The handle came in by value, so clearing it drops just this method's reference; the slot in
  // evfs still holds the follower.
  m = CoreHndl<CoreEvfm>();
  return a.kind != 9 ? 1 : 0;
}

CoreProg::DnmArgs CoreProg::dnmcfg(const CoreXmln& sec) const {
  const ProgKeys k(sec);
  DnmArgs d;
  d.threshold = k.st(CoreStrg("THRESHOLDSOURCE"));
  d.input = k.st(CoreStrg("INPUTSOURCE"));
  CoreStrg mark("");
  // RATIOCOMSOURCE wins when both ratio keys are present. With neither, ratio and compress keep
  // the defaults of DnmArgs.
  if (k.has(CoreStrg("RATIOCOMSOURCE"))) {
    d.ratio = k.st(CoreStrg("RATIOCOMSOURCE"));
    mark = CoreStrg("C:");
  } else if (k.has(CoreStrg("RATIOEXPSOURCE"))) {
    d.ratio = k.st(CoreStrg("RATIOEXPSOURCE"));
    d.compress = false;
    mark = CoreStrg("E:");
  }
  d.range = k.db(CoreStrg("RANGELIMIT"));
  // A value of 0 or more switches the curve on, so an absent RATIOCURVE, read as -1, means no
  // curve. Just the low 16 bits count: 40000 becomes -25536 and also gives no curve.
  d.exponent = low16(k.id(CoreStrg("RATIOCURVE"), -1));
  d.curve = d.exponent >= 0;
  // Passed on as read, whereas rdgpad puts its GAINPADFACTOR through dbtolin.
  d.pad = k.db(CoreStrg("GAINPADFACTOR"));
  logmsg(d.threshold + modsColon() + d.input + modsColon() + mark + d.ratio + modsColon() + CoreStrg(d.range) + modsColon() +
             CoreStrg(static_cast<int>(d.exponent)) + modsColon() + CoreStrg(d.pad),
         3, 3);
  return d;
}

// The result says whether INPUTSOURCE has non-blank text, which is what lets rdmods raise dnmmax.
// The module is set up either way.
uint8_t CoreProg::rddnm(const CoreXmln& sec, CoreHndl<CoreDnm_> m) {
  const DnmArgs d = dnmcfg(sec);
  if (m.valid()) m->setsr(d.threshold, d.input, d.compress, d.ratio, d.curve, d.exponent, d.range, d.pad);
  m = CoreHndl<CoreDnm_>();
  return d.input.trim().size() > 0 ? 1 : 0;
}

// Missing sub-sections read as blank texts and zeros, so the Setup is filled in any case. The two
// name lists give ATTACK different places: slot 1 among the levels, slot 0 among the times and
// curves.
CoreEnv_::Setup CoreProg::envcfg(const CoreXmln& sec) const {
  static const char* const kStages[4] = {"ATTACK", "DECAY", "SLOPE", "RELEASE"};
  static const char* const kLevels[4] = {"START", "ATTACK", "BREAK", "SUSTAIN"};
  CoreEnv_::Setup s;

  const CoreXmln* control = subsec(&sec, "CONTROL");
  s.activ = subst(control, "ACTIVSOURCE");
  s.deactiv = subst(control, "DEACTIVSOURCE");
  logmsg(CoreStrg("CONTROL") + modsColon() + s.activ + modsColon() + s.deactiv, 3, 3);

  const CoreXmln* level = subsec(&sec, "LEVEL");
  const CoreXmln* lcommon = subsec(level, "COMMON");
  CoreStrg line = CoreStrg("LEVEL") + modsColon();
  for (int j = 0; j < 4; ++j) {
    s.levels[j] = subdb(level, kLevels[j]);
    line += CoreStrg(s.levels[j]) + modsColon();
  }
  s.lfactor = subdb(lcommon, "MODFACTOR");
  s.lsource = subst(lcommon, "MODSOURCE");
  logmsg(line + CoreStrg(s.lfactor) + modsColon() + s.lsource, 3, 3);

  const CoreXmln* time = subsec(&sec, "TIME");
  const CoreXmln* tcommon = subsec(time, "COMMON");
  line = CoreStrg("TIME") + modsColon();
  for (int j = 0; j < 4; ++j) {
    line += CoreStrg(subdb(time, kStages[j])) + modsColon();
    s.times[j] = time != nullptr ? time->getid(CoreStrg(kStages[j]), 0) : 0;
  }
  s.tfactor = subdb(tcommon, "MODFACTOR");
  s.tsource = subst(tcommon, "MODSOURCE");
  logmsg(line + CoreStrg(s.tfactor) + modsColon() + s.tsource, 3, 3);

  const CoreXmln* curve = subsec(&sec, "CURVE");
  line = CoreStrg("CURVE");
  for (int j = 0; j < 4; ++j) {
    s.curves[j] = low16(curve != nullptr ? curve->getid(CoreStrg(kStages[j]), 0) : 0);
    line += modsColon() + CoreStrg(static_cast<int>(s.curves[j]));
  }
  logmsg(line, 3, 3);

  // Up to here the times are the whole numbers from the document; they are scaled in place with
  // samplerate, while levels and curves stay unscaled.
  for (int32_t& t : s.times) t = ppmscale(samplerate, t);
  return s;
}

// An envelope counts toward envmax when its ACTIVSOURCE is non-blank; it is set up in either case.
uint8_t CoreProg::rdenv(const CoreXmln& sec, CoreHndl<CoreEnv_> m) {
  const CoreEnv_::Setup s = envcfg(sec);
  if (m.valid()) {
    m->setsr(s);
    // The edit copy starts as the configuration in use, so applying it
    // after editing one field keeps the others.
    m->edit = s;
  }
  m = CoreHndl<CoreEnv_>();
  return s.activ.trim().size() > 0 ? 1 : 0;
}
