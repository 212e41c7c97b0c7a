// The stage sections of a program load (clippers, blenders, input blenders,
// module instances, delayer) and the keys after the modulation sections
// (feedback, dry gain, aux sources, control links, smoothing, the DISPLAY
// parameters). Every stage exists from construction: a section configures
// its stage, an absent one switches it off.
#include <algorithm>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/Levels.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CorePrm_.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgKeys.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"

namespace {

CoreStrg stageNm(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

CoreStrg colon(const CoreStrg& a, const CoreStrg& b) { return a + CoreStrg(":") + b; }

}  // namespace

// which is 0 for the clipper and 1 for the input clipper. It picks the section name, the flag and
// the module together, and ctlstp relies on the same two indices.
void CoreProg::rdclip(const CoreXmln& p, int32_t which) {
  const char* key = which == 0 ? "CLIPPER" : "INPUTCLIPPER";
  uint8_t& has = which == 0 ? hasclipper : hasinputclipper;
  CoreClpc& c = *clippers[which];
  loadtag = CoreStrg(key);
  // The flag drops before the lookup, so a program without the section leaves it at 0 and ctlstp
  // does not update this clipper.
  has = 0;
  const CoreXmln* s = ProgKeys(p).sec(loadtag);
  if (s == nullptr) {
    c.clear();
    return;
  }
  has = 1;
  const ProgKeys k(*s);
  const CoreStrg thr = k.st(CoreStrg("THRESHOLD"));
  const CoreStrg range = k.st(CoreStrg("RANGE"));
  const CoreStrg a = k.st(CoreStrg("A"));
  const CoreStrg fun = k.st(CoreStrg("FUN"));
  const CoreStrg b = k.st(CoreStrg("B"));
  const double inadj = k.db(CoreStrg("INPUTADJUST"));
  const double ceiling = k.dd(CoreStrg("CEILING"), 1000.0);
  // Only five raw sets exist: RAW6 and above select nothing.
  const UserCurve* user = nullptr;
  // There is no break, so the highest selected set wins: with RAW2 and RAW4 both nonzero, user
  // ends at raws[3].curve. The clipper gets the curve node and not the set's tree, because relraw
  // destroys the tree while the curve node stays and just loses its refer.
  for (int32_t n = 1; n <= kRaws; ++n)
    if (k.db(stageNm("RAW", n)) != 0.0 && raws[n - 1].curve.valid())
      user = static_cast<CoreNraw*>(raws[n - 1].curve.get());
  c.confg(thr, range, a, b, fun, inadj, ceiling, k.pos(CoreStrg("UNFOLDING")), user, k.id(CoreStrg("ASYMTYPE"), 0),
          k.id(CoreStrg("FULLRANGE"), 0), k.id(CoreStrg("CHANNELTYPE"), 0), false, 0.0);
  logmsg(colon(colon(colon(colon(colon(colon(CoreStrg(key), a), fun), thr), range), CoreStrg(inadj)),
               CoreStrg(ceiling)),
         2, 3);
}

void CoreProg::rdblnd(const CoreXmln& p) {
  const ProgKeys k(p);
  // Blenders, then input blenders: the same section form, the order keys
  // and the unnumbered BLENDER only for the first kind.
  for (int32_t kind = 0; kind < 2; ++kind) {
    const bool input = kind == 1;
    const char* word = input ? "INPUTBLENDER" : "BLENDER";
    int32_t& maxidx = input ? inputblendermax : blendermax;
    uint8_t& has = input ? hasinputblender : hasblender;
    // The highest index restarts at 0 even when no section follows; the has flag, not this index,
    // tells ctlstp whether to run the loop.
    maxidx = 0;
    has = 0;
    if (!input) blenderorder = 2;
    // An unnumbered BLENDER takes the place of BLENDER1: when both are present, slot 0 reads
    // BLENDER and BLENDER1 is ignored.
    const bool plain = !input && k.has(CoreStrg("BLENDER"));
    for (int32_t n = 1; n <= kBlenders; ++n) {
      const CoreStrg sec = n == 1 && plain ? CoreStrg("BLENDER") : stageNm(word, n);
      loadtag = sec;
      CoreBlnd& st = *(input ? inputblenders : blenders)[n - 1];
      const CoreXmln* s = k.sec(sec);
      if (s == nullptr) {
        st.disab();
        continue;
      }
      // This is an index, not a count: BLENDER3 alone gives 2. ctlstp then walks slots 0 to 2 and
      // passes over those whose enabled is 0.
      maxidx = std::max(maxidx, n - 1);
      has = 1;
      if (!input) {
        // The order keys stand beside the blender sections, not inside them, and count only once a
        // blender section was found. BLENDERASFIRST wins over BLENDERBEFOREMETERS; with neither
        // the order stays 2.
        if (k.pos(CoreStrg("BLENDERASFIRST")))
          blenderorder = 1;
        else if (k.pos(CoreStrg("BLENDERBEFOREMETERS")))
          blenderorder = 0;
      }
      const ProgKeys b(*s);
      const CoreStrg at = b.st(CoreStrg("A"));
      const CoreStrg bt = b.st(CoreStrg("B"));
      const CoreStrg fun = b.st(CoreStrg("FUN"));
      st.setup(at, bt, fun, b.sd(CoreStrg("ACTIVSOURCE"), CoreStrg("NULL")));
      logmsg(colon(colon(colon(CoreStrg(word), at), bt), fun), 2, 3);
    }
  }
}

CoreStrg CoreProg::extpath(const CoreStrg& folder, const CoreStrg& name) const {
  // No separator is put between the two parts, so FILEPATH has to end with its own. The check runs
  // on the joined relative path, before vecdir goes in front.
  const CoreStrg rel = folder + name;
  if (!CoreFsys::confined(rel)) {
    logefile(CoreStrg("\"") + rel + CoreStrg("\""), 1);
    return CoreStrg("");
  }
  return slashes(vecdir + rel);
}

void CoreProg::rdexts(const CoreXmln& p) {
  const ProgKeys k(p);
  hasexternal = 0;
  // The order is 1 unless EXTERNALASFIRST is positive and at least one EXTERNAL section exists,
  // which makes it 0.
  externalorder = 1;
  for (int32_t n = 1; n <= kExternals; ++n) {
    loadtag = stageNm("EXTERNAL", n);
    CoreMins& ins = *externals[n - 1];
    const CoreXmln* s = k.sec(loadtag);
    if (s == nullptr) {
      ins.unlod();
      continue;
    }
    if (k.pos(CoreStrg("EXTERNALASFIRST"))) externalorder = 0;
    externalmax = std::max(externalmax, n - 1);
    hasexternal = 1;
    const ProgKeys e(*s);
    ModLoad v;
    v.fun = e.st(CoreStrg("FUN"));
    // Program keys count from 1 and the arrays from 0: CONST1 lands in consts[0] and CONST48 in
    // consts[47]. The sources, files and texts below follow the same shift.
    for (int32_t i = 0; i < 48; ++i) v.consts[static_cast<size_t>(i)] = e.db(stageNm("CONST", i + 1));
    for (int32_t i = 0; i < 32; ++i) v.psrc[static_cast<size_t>(i)] = e.sd(stageNm("INPUTSOURCE", i + 1), CoreStrg("OFF"));
    for (int32_t i = 0; i < 4; ++i) {
      v.osrc[static_cast<size_t>(i)] = e.sd(stageNm("OUTPUTSOURCE", i + 1), CoreStrg("OFF"));
      v.evfa[static_cast<size_t>(i)] = e.id(stageNm("EVFOUTPUTSOURCE", i + 1), 0);
      v.evfb[static_cast<size_t>(i)] = e.id(stageNm("EVFOUTPUTSOURCEEND", i + 1), 0);
    }
    // The folder and every file name are joined only when the result stays
    // below the vector folder; a refused one is handed over empty (not
    // found) and logged as a file error.
    const CoreStrg folder = e.st(CoreStrg("FILEPATH"));
    v.folder = extpath(folder, CoreStrg(""));
    // extpath has already logged a refused folder on the line above. Keeping the result here stops
    // the file lookups below from logging the same folder again for each name.
    const bool folderok = CoreFsys::confined(folder);
    auto file = [&](const CoreStrg& key) {
      const CoreStrg f = e.st(key);
      // An empty name must stay empty: joined with the folder it would yield the folder's own path
      // and look like a file that was given.
      return f.size() > 0 && folderok ? extpath(folder, f) : CoreStrg("");
    };
    for (int32_t i = 0; i < 24; ++i) v.waves[static_cast<size_t>(i)] = file(stageNm("FILENAME", i + 1));
    for (int32_t i = 0; i < 10; ++i) v.docs[static_cast<size_t>(i)] = file(stageNm("FILENAMEDOCUMENT", i + 1));
    // These texts are handed over as written, without the folder or the path check that the file
    // names go through.
    for (int32_t i = 0; i < 24; ++i) v.ctexts[static_cast<size_t>(i)] = e.st(stageNm("CONSTSTRING", i + 1));
    v.sidechain = e.fl(CoreStrg("SIDECHAIN")) ? 1 : 0;
    v.scpass = e.fl(CoreStrg("SIDECHAINPASSTHROUGH")) ? 1 : 0;
    v.evfrev = e.fl(CoreStrg("EVFREVERSE")) ? 1 : 0;
    v.type = e.id(CoreStrg("TYPE"), 0);
    v.mode = e.sd(CoreStrg("PROCESSING"), CoreStrg("NULL"));
    v.ghost = e.fl(CoreStrg("GHOST")) ? 1 : 0;
    // The module receives the complete set of values in one call, so v has to be filled before
    // this point.
    ins.ldprg(fsys, v);
    logmsg(colon(CoreStrg("EXTERNAL"), v.fun), 2, 3);
  }
}

void CoreProg::rddlyr(const CoreXmln& p) {
  loadtag = CoreStrg("DELAYER");
  hasdelayer = 0;
  CoreDlyr& d = *delayer;
  // Clearing comes before the lookup, so a program without a DELAYER section leaves no terms or
  // times of the previous one behind.
  d.clear();
  const CoreXmln* s = ProgKeys(p).sec(loadtag);
  if (s == nullptr) return;
  const ProgKeys k(*s);
  const int32_t delay = k.id(CoreStrg("DELAY"), 0);
  // A delay of zero or less becomes -1 samples, which keeps "no fixed delay" apart from a delay
  // that scales to 0 samples.
  const int32_t samples = delay > 0 ? ppmscale(samplerate, delay) : -1;
  // Without DELAYSOURCE the delay follows the source in the kOn slot, taken by its name.
  const CoreStrg source = k.sd(CoreStrg("DELAYSOURCE"), sources->slotn(CoreMsrc::kOn)->name);
  // MINDELAY is held at 0 or above before it is used twice, as given and scaled to samples. FADEIN
  // is scaled by the same function, with 2000 when the key is absent.
  const int32_t mindelay = std::max(k.id(CoreStrg("MINDELAY"), 0), 0);
  const int32_t fade = k.id(CoreStrg("FADEIN"), 2000);
  d.setup(delay, mindelay, samples, source, std::max(ppmscale(samplerate, fade), 0), ppmscale(samplerate, mindelay),
          k.db(CoreStrg("MUTELEFT")) != 0.0, k.db(CoreStrg("MUTERIGHT")) != 0.0);
  CoreStrg last("0");
  for (int32_t n = 1; n <= CoreDlyr::kTerms; ++n) {
    loadtag = stageNm("FUN", n);
    // A term without its FUN line is still written, as "0" in all three parts, so every one of the
    // kTerms terms is defined after a load.
    CoreStrg a("0"), b("0"), fun("0");
    if (const CoreXmln* line = k.sec(loadtag)) {
      const ProgKeys l(*line);
      // loadtag moves from the line's name to the key about to be read, so during each read it
      // names exactly that key.
      loadtag = CoreStrg("A");
      a = l.st(loadtag);
      loadtag = CoreStrg("B");
      b = l.st(loadtag);
      loadtag = CoreStrg("FUN");
      fun = l.st(loadtag);
    }
    d.setsr(n - 1, a, b, fun);
    last = a;
  }
  // Asked after the last term is set: a section that is present but leaves the delayer inactive
  // counts as absent, and ctlstp does not update it.
  hasdelayer = d.activ() ? 1 : 0;
  logmsg(colon(colon(CoreStrg("DELAYER"), CoreStrg(static_cast<int>(samples))), last), 2, 3);
}

void CoreProg::rdfeed(const CoreXmln& p) {
  const ProgKeys k(p);
  // Feedback: the variable keeps its binding when there is no factor.
  feedbacksource = CoreStrg("");
  // The source and both switches are reset on every load, while feedbackfactor keeps its former
  // value when the key is absent.
  feedbackpingpong = feedbackbipolar = 0;
  if (k.has(CoreStrg("FEEDBACKFACTOR"))) {
    // The program gives a percentage: 50 becomes 0.5.
    feedbackfactor = k.db(CoreStrg("FEEDBACKFACTOR")) / 100.0;
    logmsg(colon(CoreStrg("FEEDBACKFACTOR"), CoreStrg(feedbackfactor)), 2, 3);
    feedbackpingpong = k.pos(CoreStrg("FEEDBACKPINGPONG")) ? 1 : 0;
    feedbackbipolar = k.pos(CoreStrg("FEEDBACKBIPOLAR")) ? 1 : 0;
    if (k.has(CoreStrg("FEEDBACKSOURCE"))) {
      feedbacksource = k.st(CoreStrg("FEEDBACKSOURCE"));
      // Ping-pong or bipolar feedback lets the source swing the factor through negative values, -1
      // to 1; otherwise it runs from 0 to 1.
      feedbackvar->setsr(feedbacksource, feedbackpingpong != 0 || feedbackbipolar != 0 ? -1.0 : 0.0, 1.0);
      logmsg(colon(CoreStrg("FEEDBACKSOURCE"), feedbacksource), 2, 3);
    } else {
      // With no source both ends of the range are 1, so the variable stays at 1 and the factor
      // applies in full.
      feedbackvar->setsr(CoreStrg(""), 1.0, 1.0);
    }
  }
  // Dry gain: the same, with the compensation switch kept as well.
  gaindrysource = CoreStrg("");
  gaindrytype = 0;
  if (k.has(CoreStrg("GAINDRYFACTOR"))) {
    // Given in decibels, unlike the feedback percentage: 0 becomes a factor of 1.
    gaindryfactor = dbtolin(k.db(CoreStrg("GAINDRYFACTOR")));
    gaindrytype = static_cast<int16_t>(k.in(CoreStrg("GAINDRYTYPE")));
    logmsg(colon(colon(CoreStrg("GAINDRYFACTOR"), CoreStrg(gaindryfactor)), CoreStrg(static_cast<int>(gaindrytype))),
           2, 3);
    if (k.has(CoreStrg("GAINDRYSOURCE"))) {
      gaindrysource = k.st(CoreStrg("GAINDRYSOURCE"));
      gaindryvar->setsr(gaindrysource, 0.0, 1.0);
      logmsg(colon(CoreStrg("GAINDRYSOURCE"), gaindrysource), 2, 3);
    } else {
      gaindryvar->setsr(CoreStrg(""), 1.0, 1.0);
    }
    gaindrycompensation = k.pos(CoreStrg("GAINDRYCOMPENSATION")) ? 1 : 0;
  }
  // Aux sources: unnamed ones read the middle of 0..1.
  const CoreXmln* ax = k.sec(CoreStrg("AUX"));
  aux = ax != nullptr ? 1 : 0;
  // Without an AUX section the reader is built on p just to have a valid node; the ax test in the
  // loop keeps it from being used.
  const ProgKeys a(ax != nullptr ? *ax : p);
  for (int32_t n = 1; n <= kAux; ++n) {
    CoreStrg src("");
    if (ax != nullptr) {
      loadtag = stageNm("AUX", n);
      if (a.has(loadtag)) {
        src = a.st(loadtag);
        logmsg(colon(loadtag, src), 2, 3);
      }
    }
    // Runs for all kAux variables, named or not, so a source bound by the previous program does
    // not stay attached.
    auxvars[n - 1]->setsr(src, 0.0, 1.0);
  }
  // Control links.
  for (int32_t n = 1; n <= kConlinks; ++n) {
    loadtag = stageNm("CON", n);
    CoreClnk& link = *conlinks[n - 1];
    const CoreXmln* s = k.sec(loadtag);
    if (s == nullptr) {
      link.busrel();
      continue;
    }
    const ProgKeys c(*s);
    // Missing A and B read as "0". All links are given the address of the same conword, so they
    // share that one word.
    link.bindsrc(static_cast<int16_t>(c.id(CoreStrg("SYNC"), 0)), c.sd(CoreStrg("A"), CoreStrg("0")),
                 c.sd(CoreStrg("B"), CoreStrg("0")), c.db(CoreStrg("MIX")) != 0.0,
                 c.db(CoreStrg("TRUEBYPASS")) != 0.0, &conword);
    syncmax = std::max(syncmax, n - 1);
  }
  // -1 means no smoothing. A SMOOTH of 0 already counts as on: elset builds the root's second
  // output pair for any value from 0 up.
  smooth = -1;
  if (k.has(CoreStrg("SMOOTH"))) {
    smooth = static_cast<int16_t>(k.id(CoreStrg("SMOOTH"), 0));
    logmsg(colon(CoreStrg("SMOOTH"), CoreStrg(static_cast<int>(smooth))), 2, 3);
  }
}

void CoreProg::rddisp(const CoreXmln& p) {
  const CoreXmln* d = ProgKeys(p).sec(CoreStrg("DISPLAY"));
  // Without a DISPLAY section the parameters are left as they are; the reset below applies to
  // single entries missing from a section that exists.
  if (d == nullptr) return;
  const ProgKeys k(*d);
  for (int32_t n = 1; n <= kPrms; ++n) {
    CoreHndl<CorePrm_>& prm = prms[n - 1];
    // The COREIIPRM form is tried first, so when both forms exist for one number the PRM entry is
    // ignored. coreii tells rdprm which form it was given.
    loadtag = stageNm("COREIIPRM", n);
    bool coreii = true;
    const CoreXmln* s = k.sec(loadtag);
    if (s == nullptr) {
      loadtag = stageNm("PRM", n);
      coreii = false;
      s = k.sec(loadtag);
    }
    if (s == nullptr) {
      prm->reset(false);
      continue;
    }
    logmsg(loadtag, 2, 3);
    rdprm(*s, prm, coreii);
  }
}
