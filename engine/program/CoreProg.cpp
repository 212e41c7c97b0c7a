#include "engine/program/CoreProg.h"

#include <algorithm>

#include "engine/modulation/MvarInputs.h"
#include "engine/processors/CoreShpr.h"
#include "engine/processors/MtxrOps.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CorePrm_.h"
#include "engine/program/EvfFeed.h"
#include "engine/runtime/CoreLock.h"

namespace {

// nm: keyword followed by the decimal number (no leading zeros).
CoreStrg nm(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

// newarr: a new empty node array with a reserve of `reserve` entries. The
// storage is taken when the array first holds a node: an element or raw set
// no program uses keeps none (its arrays are in the state a program load's
// release leaves them in).
CoreHndl<CoreArry<void>> newarr(int32_t reserve) {
  CoreHndl<CoreArry<void>> a(new CoreArry<void>);
  a->reservelater(reserve);
  return a;
}

// inrange: a 16-bit index lies in 0 .. n - 1.
bool inrange(int16_t i, int32_t n) noexcept { return i >= 0 && i < n; }

}  // namespace

CoreProg::CoreProg(ProgArgs a) {
  try {
    build(a);
  } catch (...) {
    // The members go in reverse order, the records before the instances
    // registered in them: the instances forget their records first.
    for (CoreHndl<CoreMins>& ins : externals)
      if (ins.valid()) ins->setrec(nullptr);
    throw;
  }
}

void CoreProg::build(const ProgArgs& a) {
  const CoreStrg none("");
  // Settings of the instance.
  pool = a.pool;
  samplerate = 44100;
  filerate = 0;
  ctlshare = a.ctlshare;
  fsys = a.fsys;
  maxblockdim = a.maxblockdim;
  vecdir = a.vecdir;
  datadir = a.datadir;
  cfgdir = a.cfgdir;
  ltimed = a.ltimed;
  lfreqd = a.lfreqd;
  forceoffset = a.forceoffset;
  extoffset = a.extoffset;
  fulloffset = a.fulloffset;
  convxfadesmooth = a.convxfadesmooth;
  tmsxfade = a.tmsxfade;
  tmstrimend = a.tmstrimend;
  modbind = a.modbind;
  programrate = kernelprogramrate = kernelprogramratesamples = -1;
  funsextension = evfsextension = 0;
  ratefactor = 1;
  freezeresources = a.freezeresources;
  mix9 = a.mix9;
  mix10 = a.mix10;
  conditionalinputadjust = a.conditionalinputadjust;
  disablesidechain = a.disablesidechain;
  disableevf = a.disableevf;
  forcedirac = a.forcedirac;
  forcemasteroffset = a.forcemasteroffset;
  masterforcearia = forcearia = a.forcearia;
  freeze = a.freeze;
  // The expanded mixes fill positions 10 .. 9+E of the Control table: a
  // count above 118 would run past its end, a negative one over 8 and 9.
  expandedmixes = std::clamp(a.expandedmixes, 0, kMaxExpanded);
  heuristicoptimizationtype = a.heuristicoptimizationtype;
  aheadtype = a.aheadtype;
  forcememory = 0;
  forcerate0 = forcerate1 = 1.0;
  noedit = vac = outp = 0;
  chkvalue0 = chkvalue1 = 0;

  if (a.rateconversiontype == 2)
    rateconversiondim = 2 * a.forcedoffset;
  else if (a.rateconversiontype == 3)
    rateconversiondim = a.rateconversiondim;
  else
    rateconversiondim = -1;
  rateconversionsteep = a.rateconversionsteep;
  rateconversionbw = a.rateconversionbw;

  sharedpool = a.respool.valid() ? 1 : 0;
  respool = sharedpool ? a.respool : CoreHndl<CoreShrp>(new CoreShrp(pool));
  busslots = a.busslots;

  // Registries.
  envkinds = CoreHndl<CoreEnvk>(new CoreEnvk());
  shapes = CoreHndl<CoreShlb>(new CoreShlb());
  shapers = CoreHndl<ShaperTable>(new CoreShpr());
  matrixops = MtxrOps::make();
  sources = CoreHndl<CoreMsrc>(new CoreMsrc());
  stretchers = CoreHndl<CoreTstr>(new CoreTstr());
  processors = CoreHndl<CoreMreg>(new CoreMreg());
  auto slot = [this, &none](const CoreStrg& s) { return sources->find_(s, none); };

  // The level slot the control step writes, found here because the lookup
  // allocates and the step runs on the audio thread.
  lsto_ = slot(CoreStrg("LSTO"));

  // Source values before any load.
  slot(CoreStrg("ON"))->value.store(1.0);
  for (const char* s : {"OFF", "IN_L", "IN_R", "OUTL", "OUTR"}) slot(CoreStrg(s))->value.store(-1.0);

  for (int32_t n = 1; n <= kLfos; ++n)
    lfos[n - 1] = CoreHndl<CoreLfo_>(new CoreLfo_(nm("LFO", n), shapes, sources, slot(nm("LFO", n)),
                                                  slot(nm("RATELFO", n))));
  funnodes.resize(kFuns);
  for (int32_t n = 1; n <= kFuns; ++n) {
    funs[n - 1] = CoreHndl<CoreFun_>(new CoreFun_(nm("FUN", n), shapes, sources, slot(nm("FUN", n))));
    CoreInod* f = funnodes.node(static_cast<uint32_t>(n - 1));
    f->value = n - 1;
    f->word = reinterpret_cast<uintptr_t>(funs[n - 1].get());
  }
  for (int32_t n = 1; n <= kRawfuns; ++n)
    rawfuns[n - 1] = CoreHndl<CoreRfun>(new CoreRfun(nm("RAWFUN", n), envkinds, sources, slot(nm("RAWFUN", n))));
  job = CoreHndl<CoreTfun>(new CoreTfun(nm("RAWFUN", 1), stretchers, sources));

  xybufs.resize(kXybufs);
  xycells.resize(kXybufs);
  for (int32_t i = 0; i < kXybufs; ++i) {
    CoreHndl<CoreXy_b>& b = xybufs.at(static_cast<uint32_t>(i));
    b = CoreHndl<CoreXy_b>(new CoreXybf());
    *xycells.at(static_cast<uint32_t>(i)) = b.get();
  }

  for (int32_t n = 1; n <= kExternals; ++n) {
    CoreHndl<CoreMins>& ins = externals[n - 1];
    ins = CoreHndl<CoreMins>(new CoreMins(nm("EXTERNAL", n), processors, sources, pool, modbind, &evfins,
                                          a.zerolatency, a.extgetrate, a.truebypassfade, a.zerolatencyopt,
                                          a.slowdownexternal, a.frameworkdir, &xycells));
    extlocks[n - 1] = CoreHndl<CoreMcur>(new CoreMcur(nm("EXTERNAL", n)));
    // The record's lock is taken while the owner is set: the instance's own
    // thread may read it.
    ins->setrec(extlocks[n - 1].get());
  }
  for (CoreHndl<CoreMins>& ins : externals)
    for (int32_t k = 0; k < kExternals; ++k) ins->stb().hcells[k] = reinterpret_cast<uintptr_t>(&externals[k]);

  for (int32_t n = 1; n <= kPrms; ++n)
    prms[n - 1] = CoreHndl<CorePrm_>(new CorePrm_(nm("PRM", n), shapes, sources, slot(nm("PRM", n))));
  evfs.resize(kEvfs);
  for (int32_t n = 1; n <= kEvfs; ++n)
    evfs.at(static_cast<uint32_t>(n - 1)) =
        CoreHndl<CoreEvfm>(new CoreEvfm(pool, nm("EVF", n), true, sources, slot(nm("EVF", n)), slot(nm("EAT", n)),
                                        slot(nm("ERT", n)), slot(nm("ECT", n))));
  evfins.resize(kEvfs);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kEvfs); ++i)
    evfins.at(i) = CoreHndl<EvfInput>(new EvfFeed(evfs.at(i)));
  for (int32_t n = 1; n <= kDnms; ++n)
    dnms[n - 1] = CoreHndl<CoreDnm_>(new CoreDnm_(nm("DNM", n), sources, slot(nm("DNM", n))));
  for (int32_t n = 1; n <= kEnvs; ++n)
    envs[n - 1] = CoreHndl<CoreEnv_>(new CoreEnv_(nm("ENV", n), sources, slot(nm("ENV", n))));

  mkctls(a);

  CoreHndl<ModInputs> inputs(new MvarInputs(sources));
  clippers[0] = CoreHndl<CoreClpc>(new CoreClpc(CoreStrg("CLIPPER"), shapers, inputs));
  clippers[1] = CoreHndl<CoreClpc>(new CoreClpc(CoreStrg("INPUTCLIPPER"), shapers, inputs));
  for (int32_t n = 1; n <= kBlenders; ++n)
    blenders[n - 1] = CoreHndl<CoreBlnd>(new CoreBlnd(nm("BLENDER", n), matrixops, sources));
  for (int32_t n = 1; n <= kBlenders; ++n)
    inputblenders[n - 1] = CoreHndl<CoreBlnd>(new CoreBlnd(nm("INPUTBLENDER", n), matrixops, sources));
  delayer = CoreHndl<CoreDlyr>(new CoreDlyr(pool, CoreStrg("DELAYER"), sources, slot(nm("DELAYER", 1))));

  auto var = [this, &none](const char* text) {
    return CoreHndl<CoreMvar>(new CoreMvar(CoreStrg(text), CoreStrg(text), none, 0.0, 1.0, sources, CoreStrg(text)));
  };
  gainpadintrim = var("Gainpadin Trim Control");
  gainpadintrim2 = var("Gainpadin Trim Control 2");
  gainpadouttrim = var("Gainpadout Trim Control");
  gainpadouttrim2 = var("Gainpadout Trim Control 2");
  gainpadintrimlr[0] = var("Gainpadin Trim Left Control");
  gainpadintrimlr[1] = var("Gainpadin Trim Right Control");
  gainpadouttrimlr[0] = var("Gainpadout Trim Left Control");
  gainpadouttrimlr[1] = var("Gainpadout Trim Right Control");
  feedbackvar = var("Feedback Control");
  gaindryvar = var("Gaindry Control");
  lookaheadvar = var("Lookahead Control");
  for (CoreHndl<CoreMvar>& v : auxvars) v = var("Aux Control");

  hloaded = 0;
  vorsekelement = -2;
  loaded = vecstate = disable = analysisflag = 0;
  softwarebypass.store(0);
  forceguirefresh.store(0);
  forcepeak = -1;
  timestretchtype = -1;
  chanfunconfig = -1;
  conword = 0;
  // A negative HDIMMAX counts as 0: the table always holds element 0 and no
  // index below it.
  elemcount = std::max<int16_t>(a.hdimmax, 0);
  mkelems();
}

void CoreProg::mkctls(const ProgArgs& a) {
  const CoreStrg none("");
  auto slot = [this, &none](const CoreStrg& s) { return sources->find_(s, none); };
  auto mix = [&](int32_t p, bool bound, bool second, double secondval) {
    const CoreStrg name = nm("MIX", p + 1);
    controls[p] = CoreHndl<CoreCntl>(new CoreCntl(name, -1.0, 1.0, nm("Mix ", p + 1), none,
                                                  slot(bound ? name : CoreStrg("OFF")), 0.0, true, ctlshare, second,
                                                  secondval));
  };
  auto gain = [&](int32_t p, const char* name, const char* label) {
    controls[p] = CoreHndl<CoreCntl>(new CoreCntl(CoreStrg(name), 0.0, 1.0, CoreStrg(label), CoreStrg("dB"),
                                                  slot(CoreStrg(name)), 1.0, false, CoreHndl<BlinkWave>(), false,
                                                  0.0));
  };
  const int32_t e = expandedmixes;
  for (int32_t p = 0; p < 8; ++p) mix(p, true, false, 0.0);
  for (int32_t p = 10; p < 10 + e; ++p) mix(p, true, false, 0.0);
  for (int32_t n = 1; n <= kConlinks; ++n)
    conlinks[n - 1] = CoreHndl<CoreClnk>(new CoreClnk(nm("CON", n), sources, busslots, this));
  if (a.mix9)
    mix(8, true, true, 0.5);
  else
    gain(8, "GAININ", "Gain in");
  if (a.mix10)
    mix(9, true, true, 0.5);
  else
    gain(9, "GAINOUT", "Gain out");
  for (int32_t p = 10 + e; p < kControls; ++p) mix(p, false, false, 0.0);
}

void CoreProg::mkelems() {
  elemalloc = elemcount + 1;
  elems.resize(static_cast<uint32_t>(elemalloc));
  for (int32_t i = 0; i < elemalloc; ++i) {
    CoreElem& e = *elems.at(static_cast<uint32_t>(i));
    e.flag = 0;
    e.dimschanged = 0;
    e.arr1 = newarr(kNodeReserve);
    e.arr2 = newarr(kNodeReserve);
    e.clrptrs();
    e.trainthreshold = 0.0;
  }
  for (int32_t n = 1; n <= kRaws; ++n) {
    CoreStge& r = raws[n - 1];
    r.name = nm("RAW", n);
    r.value = 0;
    r.arr1 = newarr(kNodeReserve);
    r.arr2 = newarr(kNodeReserve);
    r.curve = CoreHndl<CoreNode>(new CoreNraw());
  }
}

CoreProg::~CoreProg() {
  // 1. The background job's finished result goes.
  if (job.valid()) job->clrjb();
  // 2. Elements: trees released, arrays replaced, tables forgotten.
  for (uint32_t i = 0; i < elems.count(); ++i) {
    CoreElem& e = *elems.at(i);
    e.tree.reset();
    e.flag = 0;
    if (e.arr1.valid()) e.arr1->free_();
    if (e.arr2.valid()) e.arr2->free_();
    e.arr1.reset();
    e.arr2.reset();
    e.clrptrs();
  }
  // 3. Raw vector sets.
  for (CoreStge& r : raws) {
    // The curve node outlives the tree it stands for only when held
    // elsewhere: it is pointed at nothing first.
    if (r.curve.valid()) static_cast<CoreNraw*>(r.curve.get())->refer = nullptr;
    r.tree.reset();
    r.value = 0;
    r.arr1.reset();
    r.arr2.reset();
  }
  // 4. Variables, delayer, Controls and modules.
  for (CoreHndl<CoreMvar>* v : {&gainpadintrim, &gainpadintrim2, &gainpadouttrim, &gainpadouttrim2,
                                &gainpadintrimlr[0], &gainpadintrimlr[1], &gainpadouttrimlr[0],
                                &gainpadouttrimlr[1], &feedbackvar, &gaindryvar, &lookaheadvar})
    v->reset();
  delayer.reset();
  for (CoreHndl<CoreMvar>& v : auxvars) v.reset();
  for (CoreHndl<CoreCntl>& c : controls) c.reset();
  for (CoreHndl<CoreEnv_>& m : envs) m.reset();
  for (CoreHndl<CoreDnm_>& m : dnms) m.reset();
  evfs.clear();
  xybufs.clear();
  xycells.clear();
  for (CoreHndl<CorePrm_>& m : prms) m.reset();
  for (CoreHndl<CoreRfun>& m : rawfuns) m.reset();
  for (CoreHndl<CoreFun_>& m : funs) m.reset();
  // 5. The FUN list is emptied with its nodes.
  funnodes.relall();
  // 6. LFOs, then the job (its release stops its thread).
  for (CoreHndl<CoreLfo_>& m : lfos) m.reset();
  job.reset();
  // 7. The records' owners are cleared under their locks before the
  // instances go. An instance held elsewhere forgets its record, which dies
  // here unless a holder of its own keeps it.
  for (CoreHndl<CoreMcur>& r : extlocks) {
    if (!r.valid()) continue;
    CoreLock g(r->lock);
    r->current = nullptr;
  }
  for (CoreHndl<CoreMins>& ins : externals) {
    if (ins.valid() && ins.count() > 1) ins->setrec(nullptr);
    ins.reset();
  }
  for (CoreHndl<CoreMcur>& r : extlocks) r.reset();
  // The feeds go after the instances that point at them.
  evfins.clear();
  // 8. Clippers and blenders.
  for (CoreHndl<CoreClpc>& c : clippers) c.reset();
  for (CoreHndl<CoreBlnd>& b : blenders) b.reset();
  for (CoreHndl<CoreBlnd>& b : inputblenders) b.reset();
  // 9. Registries; a resource pool the program made itself is drained.
  lsto_.reset();
  sources.reset();
  envkinds.reset();
  shapes.reset();
  shapers.reset();
  matrixops.reset();
  if (!sharedpool && respool.valid()) respool->drain();
  if (!sharedpool) respool.reset();
  // 10. Bus slots and the plain-file list.
  busslots.reset();
  plainlist.delall();
}

void CoreProg::evfdly(int32_t n) noexcept {
  const uint32_t used = evfuse();
  for (uint32_t i = 0; i < used; ++i) {
    const CoreHndl<CoreEvfm>& m = evfs.at(i);
    if (!m.valid() || !m->enabled()) continue;
    const int16_t k = m->kind();
    if (k == 1 || k == 2) {
      m->setdl(n / 2);
    } else if (k == 3) {
      m->setdl(n);
      m->setwn(n);
    }
  }
}

CoreHndl<CorePrm_> CoreProg::getprm(int16_t i) { return inrange(i, kPrms) ? prms[i] : CoreHndl<CorePrm_>(); }

void CoreProg::setprm(int16_t i, CoreHndl<CorePrm_> h) {
  if (inrange(i, kPrms)) prms[i] = h;
}

CoreHndl<CoreLfo_> CoreProg::getlfo(int16_t i) { return inrange(i, kLfos) ? lfos[i] : CoreHndl<CoreLfo_>(); }

CoreHndl<CoreFun_> CoreProg::getfun(int16_t i) { return inrange(i, kFuns) ? funs[i] : CoreHndl<CoreFun_>(); }

CoreHndl<CoreEvfm> CoreProg::getevf(int16_t i) {
  return inrange(i, kEvfs) ? evfs.at(static_cast<uint32_t>(i)) : CoreHndl<CoreEvfm>();
}

CoreHndl<CoreXy_b> CoreProg::getxyb(int16_t i) {
  return inrange(i, kXybufs) ? xybufs.at(static_cast<uint32_t>(i)) : CoreHndl<CoreXy_b>();
}

CoreHndl<CoreEnv_> CoreProg::getenv(int16_t i) { return inrange(i, kEnvs) ? envs[i] : CoreHndl<CoreEnv_>(); }

CoreHndl<CoreDnm_> CoreProg::getdnm(int16_t i) { return inrange(i, kDnms) ? dnms[i] : CoreHndl<CoreDnm_>(); }

CoreHndl<CoreMins> CoreProg::getmins(int16_t i) {
  return inrange(i, kExternals) ? externals[i] : CoreHndl<CoreMins>();
}

void CoreProg::setunit(int16_t i, CoreKmtb* unit) noexcept {
  if (i >= 0 && i <= elemcount && static_cast<uint32_t>(i) < elems.count()) elems.at(static_cast<uint32_t>(i))->unit = unit;
}

bool CoreProg::trynm(int32_t i, double x, bool publish) {
  if (i < 0 || i >= kControls || !controls[i].valid()) return true;
  double before = 0.0;
  return controls[i]->trynm(x, publish, before);
}

int32_t CoreProg::latncy() const noexcept {
  // A look-ahead too long for 32 bits in samples saturates.
  const int32_t l = lookahead > 0 ? static_cast<int32_t>(std::min<int64_t>(
                                        int64_t{samplerate} * lookahead / 1000000, INT32_MAX))
                                  : lookahead;
  const int32_t d = fulloffset - (hasgainpad ? 0 : maxdimbase);
  return std::min(l, std::min(extoffset, d));
}

bool CoreProg::usessc() {
  bool any = false;
  evfs.grow(kEvfs);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kEvfs); ++i) {
    const CoreHndl<CoreEvfm>& m = evfs.at(i);
    if (m.valid() && m->enabled() && m->sidechain()) any = true;
  }
  for (const CoreHndl<CoreMins>& ins : externals)
    if (ins.valid() && ins->loaded() && ins->stb().sidechain != 0) any = true;
  return any;
}
