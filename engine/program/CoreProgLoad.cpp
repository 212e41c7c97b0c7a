// CoreProg::load_ and CoreProg::reset: the program load in its fixed order of
// steps, the per-element sections, the gain pad, the raw groups and the
// source-use checks at the end of the parse.
#include <algorithm>
#include <cmath>

#include "engine/documents/Levels.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CorePrm_.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgKeys.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

namespace {

CoreStrg loadNm(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

// Log line of a section or key with a value: key + ":" + value.
void logkv(const CoreStrg& key, const CoreStrg& value, int32_t depth) {
  logmsg(key + CoreStrg(":") + value, depth, 3);
}

// The exception carries no text. load_ catches it and logs loadtag instead, so the caller has to
// set loadtag to the section or key at fault before calling this.
[[noreturn]] void failparse() { throw CoreAnsx(CoreStrg("")); }

}  // namespace

// Puts the program back to the unloaded state. Element trees are released here but raw groups are
// not, which is why load_ follows each reset with relraw.
void CoreProg::reset() {
  for (CoreStrg& c : category) c = CoreStrg("");
  description = CoreStrg("");
  vendor = CoreStrg("");
  vectorfilename = CoreStrg("0");
  if (loaded != 0) {
    // The bound is <= because the slot at index elemcount is the extra one rdelems fills when
    // forcehybrid is set; the count() test covers an array without that slot.
    for (int32_t i = 0; i <= elemcount && static_cast<uint32_t>(i) < elems.count(); ++i) {
      CoreElem& e = *elems.at(static_cast<uint32_t>(i));
      if (e.flag == 0) continue;
      e.tree = CoreHndl<CoreNode>();
      e.flag = 0;
      if (e.arr2.valid()) e.arr2->free_();
      if (e.arr1.valid()) e.arr1->free_();
      e.iVirn2dim = e.iVirn3dim = e.iVirmaxdim = 0;
      e.dimschanged = 0;
    }
    hasgainpad = 0;
    loaded = 0;
    for (CoreHndl<CorePrm_>& p : prms)
      if (p.valid()) p->reset(false);
  }
  if (vecstate != 0) {
    for (int32_t i = 0; i <= elemcount && static_cast<uint32_t>(i) < elems.count(); ++i) {
      CoreElem& e = *elems.at(static_cast<uint32_t>(i));
      e.kernr = e.kernl = nullptr;
      if (e.vecready != 0) {
        e.fadetabsel = nullptr;
        e.vecready = 0;
      }
    }
    vecstate = 0;
  }
  nameset = 0;
  // With freezeresources at 0 the maxima start at fixed upper indices, whatever the document
  // holds. Otherwise they start at -1 and readers such as rdmods and rdraws raise them to the
  // highest index found: with LFO2 as the one LFO section, lfomax goes from -1 to 1.
  const bool fixed = freezeresources == 0;
  lfomax = fixed ? kLfos - 1 : -1;
  evfmax = fixed ? 5 : -1;
  dnmmax = fixed ? kDnms - 1 : -1;
  funmax = fixed ? 11 : -1;
  envmax = fixed ? kEnvs - 1 : -1;
  rawfunmax = fixed ? kRawfuns - 1 : -1;
  tmsmax = fixed ? 0 : -1;
  syncmax = fixed ? kConlinks - 1 : -1;
  rawmax = fixed ? kRaws - 1 : -1;
  blendermax = fixed ? kBlenders - 1 : -1;
  inputblendermax = fixed ? kBlenders - 1 : -1;
  externalmax = fixed ? kExternals - 1 : -1;
}

// Cleans up after a parse that threw, when trees may be partly built. Nodes are reached through
// the arr1 and arr2 lists, so those listed before e.tree was set are released too.
void CoreProg::dropall() noexcept {
  for (int32_t i = 0; i <= elemcount && static_cast<uint32_t>(i) < elems.count(); ++i) {
    CoreElem& e = *elems.at(static_cast<uint32_t>(i));
    CoreNode* root = e.tree.get();
    for (CoreArry<void>* arr : {e.arr1.get(), e.arr2.get()}) {
      if (arr == nullptr) continue;
      for (int32_t k = 0; k < arr->count(); ++k) {
        auto* n = static_cast<CoreNode*>((*arr)[k]);
        if (n == nullptr) continue;
        n->unlnk();
        // The root belongs to the e.tree handle and goes when that handle is cleared below;
        // deleting it here would release it twice. With e.tree still empty, root is null and no
        // listed node is spared.
        if (n != root) delete n;
      }
      arr->free_();
    }
    if (root != nullptr) root->unlnk();
    e.tree = CoreHndl<CoreNode>();
    e.flag = 0;
  }
  // A raw set's tree owns every node listed for it; its release also takes
  // away what points into it.
  relraw();
}

// Failures in the parse, in ldwave and in ldraws are caught, logged and reported as false, because
// each catch block runs reset, which clears loaded. An exception from the steps before the first
// try reaches the caller. value0 and value1 end up in evfcfg as inalign and outalign.
bool CoreProg::load_(const CoreXmln* root, bool nativerate, bool applyrate, bool keepvalues, bool share,
                     int32_t value0, int32_t value1) {
  // Steps 1 to 6: not protected.
  if (log.valid()) log->add(CoreStrg("Parsing"));
  reset();
  relraw();
  sources->reset();
  logmsg(CoreStrg("load_ starts"), 1, 2);
  // Set before parsing, so that the reset in a catch block finds loaded non-zero and does the full
  // cleanup. The reset above still had to see the previous load's flag.
  loaded = 1;
  if (heuristicoptimizationtype == 2) analysisflag = 0;
  // Recording has to be on before the sections are read, since srcchk asks at the end which
  // sources were used, under the same test for types 1 and 2.
  sources->recrd(heuristicoptimizationtype == 1 || heuristicoptimizationtype == 2);
  quadrorunning1 = quadrorunning0 = 0;
  group = 0;
  feedbackfactor = gaindryfactor = 0.0;
  gaindrytype = 0;
  gainpadin = gainpadout = 1.0;
  for (double& g : gainfactors) g = 1.0;

  bool parsed = false;
  try {
    // Step 7.
    loadtag = CoreStrg("PROGRAM");
    const CoreStrg kProgram("PROGRAM");
    if (root == nullptr || !xmlkeyon(*root, kProgram)) failparse();
    const CoreXmln& p = *root->findc(kProgram);
    // Step 8.
    chkvalue0 = value0;
    chkvalue1 = value1;
    // Step 9: identification, version and memory keys.
    const bool wasforced = forcememory != 0;
    // rdhead overwrites forcememory from the document, so wasforced is taken first and rdmix gets
    // the earlier value.
    rdhead(p);
    // Step 10: the mix Controls.
    rdmix(p, keepvalues, wasforced);
    // Step 11: the plain-file list; step 12 the program-wide keys; step 13
    // the background job.
    rdplain(p);
    rdwide(p, applyrate);
    // Steps 14 to 16: the clipper, input clipper and blender sections.
    rdclip(p, 0);
    rdclip(p, 1);
    rdblnd(p);
    // Step 17: the plain files into the file-system manager.
    ldplain();
    // Steps 18 and 19: module instances and the delayer.
    rdexts(p);
    rddlyr(p);
    // Steps 20 to 22: the modulation sections.
    rdmods(p);
    // Steps 23 and 24: feedback, dry gain, aux, links, smoothing and the
    // DISPLAY parameters.
    rdfeed(p);
    rddisp(p);
    // Steps 25 to 27: element sections, gain pad, something to play.
    rdelems(p);
    rdgpad(p);
    // One H section or the A1 gain pad is enough. With neither, the log names A1, the last tag
    // rdgpad set.
    if (hloaded == 0 && hasgainpad == 0) failparse();
    // Step 28: the raw control period in samples.
    rawperiod_ = programrate > 0 ? ppmscale(samplerate, programrate) : -1;
    // Step 29.
    rdraws(p);
    // Steps 30 and 31.
    srcchk();
    sources->recrd(false);
    parsed = true;
  } catch (...) {
    // dropall has to come before reset, which frees the arr1 and arr2 lists that dropall walks to
    // find the nodes.
    dropall();
    logetag(loadtag);
    reset();
    relraw();
  }
  if (parsed) {
    // Step 32.
    try {
      ldwave(nativerate ? 1 : 0, share ? 1 : 0);
    } catch (...) {
      logerr(CoreStrg("start ") + name, 1);
      reset();
      relraw();
    }
    // Step 33.
    try {
      ldraws();
    } catch (...) {
      logerr(CoreStrg("starr ") + name, 1);
      reset();
      relraw();
    }
  }
  // Step 34.
  logmsg(CoreStrg("load_ ends"), 1, 2);
  sources->recrd(false);
  return loaded != 0;
}

// loadtag is set ahead of each read, so that a read that throws is logged under its own key.
void CoreProg::rdhead(const CoreXmln& p) {
  const ProgKeys k(p);
  auto text = [&](const char* key, CoreStrg& field) {
    loadtag = CoreStrg(key);
    if (k.has(loadtag)) field = k.st(loadtag);
  };
  loadtag = CoreStrg("NAME");
  name = k.st(loadtag);
  text("CATEGORY", category[0]);
  text("SUBCATEGORY1", category[1]);
  text("SUBCATEGORY2", category[2]);
  text("DESCRIPTION", description);
  text("VENDOR", vendor);
  vectorfilename = CoreStrg("0");
  text("VECTORFILENAME", vectorfilename);
  loadtag = CoreStrg("VF");
  vf = k.sd(loadtag, CoreStrg("0.0.000"));
  loadtag = CoreStrg("VT");
  vt = k.sd(loadtag, CoreStrg("9.9.999"));
  loadtag = CoreStrg("ROUTINGROMNAME");
  routingromname = k.sd(loadtag, CoreStrg("NULL"));
  loadtag = CoreStrg("FORCENOMEMORY");
  forcenomemory = k.pos(loadtag) ? 1 : 0;
  loadtag = CoreStrg("FORCEMEMORY");
  forcememory = k.pos(loadtag) ? 1 : 0;
}

// Reads H1, H2 and so on up to elemcount and stops at the first missing number: with H1 and H3 but
// no H2, one element is loaded and hloaded is 1. A section that is present but yields no tree
// fails the whole parse.
void CoreProg::rdelems(const CoreXmln& p) {
  const ProgKeys k(p);
  hloaded = 0;
  for (int32_t i = 0; i < elemcount; ++i) {
    const CoreStrg sec = loadNm("H", i + 1);
    loadtag = sec;
    logkv(CoreStrg("H"), sec, 2);
    if (!k.has(sec)) break;
    logmsg(sec, 2, 3);
    const CoreXmln& h = *p.findc(sec);
    const ProgKeys hk(h);
    loadtag = CoreStrg("ELEMENT");
    elemseen = 1;
    const CoreXmln* el = h.findc(CoreStrg("ELEMENT"));
    filepath = CoreStrg("");
    CoreElem& e = *elems.at(static_cast<uint32_t>(i));
    e.flag = 1;
    // Without a tree the element has nothing to sync, train or load.
    CoreNode* tree = el != nullptr ? eltree(el, static_cast<int16_t>(i)) : nullptr;
    if (tree == nullptr) {
      loadtag = sec;
      failparse();
    }
    e.tree = CoreHndl<CoreNode>(tree);
    e.forceot2 = 0;
    // With forcehybrid set, the first ELEMENT is built a second time into the slot at index
    // elemcount, so elems must hold elemcount + 1 entries. FORCEOT2 is then not read for element
    // 0.
    if (forcehybrid != 0 && i == 0) {
      CoreElem& x = *elems.at(static_cast<uint32_t>(elemcount));
      x.flag = 1;
      x.tree = CoreHndl<CoreNode>(eltree(el, elemcount));
    } else if (hk.has(CoreStrg("FORCEOT2"))) {
      e.forceot2 = hk.pos(CoreStrg("FORCEOT2")) ? 1 : 0;
      logmsg(CoreStrg("FORCEOT2"), 3, 3);
    }
    // -1 marks no sync range. With SYNCBEGIN or SYNCEND missing, the three fields stay -1; a full
    // range without SYNCADDMID gives syncaddmid 0.
    e.syncbegin = e.syncend = e.syncaddmid = -1;
    if (hk.has(CoreStrg("SYNCBEGIN")) && hk.has(CoreStrg("SYNCEND"))) {
      e.syncbegin = static_cast<int16_t>(hk.id(CoreStrg("SYNCBEGIN"), 0));
      e.syncend = static_cast<int16_t>(hk.id(CoreStrg("SYNCEND"), 0));
      e.syncaddmid = static_cast<int16_t>(hk.id(CoreStrg("SYNCADDMID"), 0));
    }
    e.trainthreshold = 0.0;
    const ProgKeys ek(*el);
    if (ek.has(CoreStrg("TRAINTHRESHOLD"))) {
      e.trainthreshold = dbtolin(ek.db(CoreStrg("TRAINTHRESHOLD")));
      logkv(CoreStrg("TRAINTHRESHOLD"), CoreStrg(ek.db(CoreStrg("TRAINTHRESHOLD"))), 3);
    }
    ++hloaded;
  }
}

// The gain pad is optional. reset clears hasgainpad but not the gainpad handle, so the flag is
// what tells whether this program has a pad.
void CoreProg::rdgpad(const CoreXmln& p) {
  const ProgKeys k(p);
  loadtag = CoreStrg("A1");
  logkv(CoreStrg("A"), loadtag, 2);
  if (!k.has(loadtag)) return;
  const CoreXmln& a = *p.findc(loadtag);
  const ProgKeys ak(a);
  hasgainpad = 1;
  gainpad = CoreHndl<CoreGpad>(new CoreGpad(sources));
  gainpad->mute_(ak.db(CoreStrg("MUTE")) != 0.0, ak.db(CoreStrg("MUTELEFT")) != 0.0,
                 ak.db(CoreStrg("MUTERIGHT")) != 0.0);
  for (int32_t c = 0; c < a.nkids(); ++c) {
    const CoreXmln* ch = a.kid(c);
    if (!normeq(ch->name, CoreStrg("CONTROL"), false)) continue;
    const ProgKeys ck(*ch);
    const double factor = ck.has(CoreStrg("GAINPADFACTOR")) ? dbtolin(ck.db(CoreStrg("GAINPADFACTOR"))) : 1.0;
    gainpad->addpd(factor, ck.sd(CoreStrg("GAINPADSOURCE"), CoreStrg("ON")));
  }
}

// Unlike the H sections, gaps are allowed: an absent number just sets value to 0. With RAW1 and
// RAW3 and rawmax starting at -1, rawmax ends at 2.
void CoreProg::rdraws(const CoreXmln& p) {
  const ProgKeys k(p);
  for (int32_t n = 1; n <= kRaws; ++n) {
    const CoreStrg sec = loadNm("RAW", n);
    loadtag = sec;
    CoreStge& set = raws[n - 1];
    if (!k.has(sec)) {
      set.value = 0;
      continue;
    }
    logmsg(sec, 2, 3);
    rawmax = std::max(rawmax, n - 1);
    const CoreXmln& r = *p.findc(sec);
    const ProgKeys rk(r);
    RawGroup g;
    g.index = static_cast<int16_t>(n - 1);
    loadtag = CoreStrg("SINGLE");
    g.publish = rk.has(loadtag) ? 1 : 0;
    g.slot = rk.st(loadtag);
    loadtag = CoreStrg("FUN");
    g.kind = rk.st(loadtag);
    g.unbounded = rk.db(CoreStrg("DISABLEBOUNDS")) != 0.0 ? 1 : 0;
    // load_ computes rawperiod_ just before calling this method; it is -1 when programrate is not
    // positive.
    g.period = rawperiod_;
    loadtag = CoreStrg("ELEMENT");
    elemseen = 1;
    const CoreXmln* el = r.findc(loadtag);
    filepath = CoreStrg("");
    set.value = 1;
    CoreNraw* tree = el != nullptr ? rwtree(el, g) : nullptr;
    if (tree == nullptr) {
      loadtag = sec;
      failparse();
    }
    set.tree = CoreHndl<CoreNode>(tree);
    tree->setnm(sec);
  }
}

// Has to run after the section readers, because it acts on the sources they used. For types other
// than 1 and 2 it returns early with vac and outp at 0 and unloads nothing.
void CoreProg::srcchk() {
  vac = 0;
  outp = 0;
  if (heuristicoptimizationtype != 1 && heuristicoptimizationtype != 2) return;
  if (disableevf == 0) {
    for (int32_t i = 0; i < kEvfs && static_cast<uint32_t>(i) < evfs.count(); ++i) {
      CoreHndl<CoreEvfm>& m = evfs.at(static_cast<uint32_t>(i));
      // A follower whose isdir() is true is kept even if its EVF source is unused.
      if (m.valid() && m->enabled() && !m->isdir() && sources->unusd(loadNm("EVF", i + 1))) m->unlod();
    }
  }
  for (const char* s : {"IN_L", "IN_R", "OUTL", "OUTR", "IN_P", "OUTP"})
    if (!sources->unusd(CoreStrg(s))) outp = 1;
  for (int32_t n = 1; n <= kFuns; ++n) {
    // An unused function is overwritten by a load of blank texts; its node is unlinked as well
    // when freeze is set.
    if (!sources->unusd(loadNm("FUN", n))) continue;
    CoreHndl<CoreFun_>& f = funs[n - 1];
    if (f.valid())
      f->load(CoreStrg(""), CoreStrg(""), CoreStrg(""), false, CoreStrg(""), CoreStrg(""), 0, CoreStrg(""),
              CoreHndl<CoreFsys>(), CoreStrg(""));
    if (freeze != 0) funnodes.unlink(static_cast<uint32_t>(n - 1));
  }
  vac = sources->unusd(CoreStrg("VAC")) ? 0 : 1;
}
