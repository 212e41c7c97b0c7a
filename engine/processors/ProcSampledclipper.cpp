/*
 * Runs two level-driven clippers whose gain comes from a CoreDynx engine working inside an
 * oversampler. Init builds a Record, hangs it on the state block's priv1 and gives the oversampler
 * a stage callback with the state block as context; processing then feeds the channels to the
 * oversampler, which calls back into the engine through that record. Update turns control values
 * into settings for the curve engine and the dynamics engine, and the firz output step reads and
 * restarts their meters. Update and processing do nothing until a record exists, so init has to
 * come first.
 */
#include "engine/processors/ProcSampledclipper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/dsp/CoreOvsm.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/CoreXy_b.h"
#include "engine/modulation/MvarInputs.h"
#include "engine/processors/CoreShpr.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcGuard.h"
#include "engine/processors/ProcJetcomp.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

using ScRecord = ProcSampledclipper::Record;

// The stages, inside the oversampler.
int32_t clipStage(void* context, double** ch, int32_t n) {
  // The context is the state block, not the record, so the record is looked up on each call. The
  // oversampler is built before the engine; a callback in that gap leaves the samples as they are.
  ScRecord* r = ProcSampledclipper::record(CoreMstb::of(context));
  if (r != nullptr && r->engine != nullptr) r->engine->clphalf(ch, n, r->half);
  return 0;
}
int32_t scShaperStage(void* context, double** ch, int32_t n) {
  ScRecord* r = ProcSampledclipper::record(CoreMstb::of(context));
  // pclps gets no half-wave selector; in this mode r->half reaches the engine through pclpz in
  // processFirz instead.
  if (r != nullptr && r->engine != nullptr) r->engine->pclps(ch, n);
  return 0;
}

// The per-sample hook: the clipper curve engine follows the sample in place.
void curveHook(void* ctx, double* place, int32_t channel, double) { clpcback(ctx, place, channel); }

void scScopeReset(void* ctx, int32_t series) { static_cast<CoreXy_b*>(ctx)->reset(series); }
void scScopeWrite(void* ctx, int32_t series, const double* v, int32_t n) {
  static_cast<CoreXy_b*>(ctx)->write(series, v, n);
}

// Handed to ProcGuard as init's cleanup as well as serving the normal release, so it has to cope
// with a record whose engine is still null. Clearing priv1 at the end means a second call finds no
// record and frees nothing twice.
void release(CoreMstb& s) {
  ScRecord* r = ProcSampledclipper::record(s);
  if (r != nullptr) {
    delete r->curve;
    if (r->engine != nullptr) r->engine->clear();
    delete r->engine;
    // ovs is a void pointer to one of two unrelated kinds of object. The flag picks the matching
    // way to free it, and the cast is needed for CoreOvsm's destructor to run.
    if (r->outside)
      extrbridge_hovrf(r->ovs);
    else
      delete static_cast<CoreOvsm*>(r->ovs);
    delete r;
  }
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

// init of both: firz selects the own oversampler and the firz constants.
int32_t scBuild(CoreMstb& s, bool firz) {
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const int32_t scopeNo = firz ? ProcConst::integer(s, 37) : 0;
  // Refused before the record is allocated. Zero and negative numbers pass and end as an empty
  // scope.
  if (scopeNo > ProcSampledclipper::kScopes) return -1;  // names no buffer
  auto* r = new ScRecord();
  // Stored before its parts are built, so that an early return of -1 leaves whatever exists where
  // release can reach it.
  s.priv1 = r;
  r->half = ProcConst::integer(s, 4);
  r->shaper = firz && ProcConst::flag(s, 40);
  r->invert = firz && ProcConst::flag(s, 21);
  r->curvelevel = firz && ProcConst::flag(s, 38);
  const bool hookOff =
      ProcConst::flag(s, 3) || (firz && (ProcConst::flag(s, 39) || ProcConst::flag(s, 40)));

  r->curve = ProcSampledclipper::curveEngine(s, firz);

  int32_t lo = 0;
  // Set before the oversampler is made, because release reads it to decide how ovs is freed.
  r->outside = !firz;
  r->ovs = ProcSampledclipper::oversampler(s, r->outside, f, r->shaper ? &scShaperStage : &clipStage, &lo);
  if (r->ovs == nullptr) return -1;

  const CoreXset v = ProcJetcomp::settings(s);
  auto key = [&](const char* k) { return v.gets(CoreStrg(k)); };
  CoreDynx::Clip c;
  // The engine works on oversampled audio, so its rate is multiplied: 48000 with factor 4 gives
  // 192000.
  c.rate = s.rate * f;
  c.driveaudio = ProcConst::flag(s, 11);
  static constexpr struct {
    int32_t slot;
    const char* key;
  } kKeys[] = {{1, "RATIO"},  {0, "THRESHOLD"}, {6, "MAKEUP"},      {7, "MIX"},         {10, "LISTENING"}, {26, "INPUT"},
               {25, "OUTPUT"}, {27, "MS"},      {28, "MODFACTOR"}, {29, "PROCESSING"}, {31, "KNEE"}};
  for (const auto& k : kKeys) c.text[k.slot] = key(k.key);
  for (int32_t k : {47, 49, 50}) c.text[k] = CoreStrg("NULL");
  c.automakeup = ProcConst::flag(s, 5);
  c.driveoffset = ProcConst::val(s, 22);
  c.shaperprep = 1;
  if (firz) {
    // The test compares text, not value: "0" keeps CONST22, "-3.5" replaces it with -3.5, and
    // "0.0" replaces it with 0.
    const CoreStrg io = key("INPUTOFFSET");
    if (!(io == CoreStrg("NULL")) && !(io == CoreStrg("0"))) c.driveoffset = std::strtod(io.text(), nullptr);
    c.ceilext = ProcConst::flag(s, 39) || r->shaper;
    c.adaaon = r->shaper;
    c.shapermode = 3;
    c.shaperprep = f;
    c.prefilter = ProcConst::flag(s, 41);
  }
  r->engine = new CoreDynx(s.pool);
  // The engine's own delay joins the latency returned below: 64 frames, an oversampler latency of
  // 7 and a shaper delay of 0 give 63 + 7 + 0 = 70, or 7 in sub-block mode.
  const int32_t shaperDelay = r->engine->cfclp(c);
  const CoreDynx::Scope scope = ProcSampledclipper::scope(s, scopeNo);
  const CurveKeys curves(v);
  r->engine->setcv(curves.input, curves.texts, curves.offsets, curves.weights, scope,
                   firz ? static_cast<uint8_t>(ProcConst::integer(s, 38)) : 0, firz ? 1 : 0);
  // The engine only borrows the curve pointer; the record stays its owner, so the curve must live
  // as long as samples are processed.
  if (!hookOff) ProcSampledclipper::hook(*r->engine, r->curve);
  // The instance gathers frames - 1 samples in front of the oversampler,
  // except in the processor's own sub-blocks.
  return (s.subblk_on ? 0 : s.frames - 1) + lo + shaperDelay;
}

int32_t guarded(void* state, bool firz) {
  return ProcGuard::init(CoreMstb::of(state), [firz](CoreMstb& s) { return scBuild(s, firz); }, &release);
}

}  // namespace

CoreClpc* ProcSampledclipper::curveEngine(const CoreMstb& s, bool firz) {
  // Without the program's source registry the controls get one of their own.
  CoreHndl<CoreMsrc> msrc = s.msrc.valid() ? s.msrc : CoreHndl<CoreMsrc>(new CoreMsrc());
  // The caller owns the returned pointer; scBuild puts it into the record and release deletes it.
  auto* c = new CoreClpc(CoreStrg(""), CoreHndl<ShaperTable>(new CoreShpr()), CoreHndl<ModInputs>(new MvarInputs(msrc)));
  const char* name = s.texts.count() > 0 ? s.texts.at(0)->text() : "";
  const CoreStrg off("OFF");
  c->confg(off, off, off, off, CoreStrg(*name != '\0' ? name : "basicdesoras"), ProcConst::val(s, 9),
           ProcConst::val(s, 23), ProcConst::flag(s, 24), nullptr, 0, 0, 0, firz, ProcConst::val(s, 10));
  return c;
}

CoreDynx::Scope ProcSampledclipper::scope(const CoreMstb& s, int32_t number) {
  CoreDynx::Scope scope;
  // Numbers count from 1, cells from 0, so number 2 reads cell 1. The test for above 0 is needed
  // because 0 would pass the count check and then wrap to a huge index.
  if (number > 0 && s.cells.count() >= static_cast<uint32_t>(number) &&
      *s.cells.at(static_cast<uint32_t>(number - 1)) != nullptr) {
    scope.ctx = *s.cells.at(static_cast<uint32_t>(number - 1));
    scope.reset = &scScopeReset;
    scope.write = &scScopeWrite;
  }
  return scope;
}

void ProcSampledclipper::hook(CoreDynx& e, CoreClpc* curve) {
  e.hook = &curveHook;
  e.hookctx = curve;
}

void* ProcSampledclipper::oversampler(CoreMstb& s, bool outside, int32_t f, CoreOvsm::Callback stage,
                                       int32_t* latency) {
  // Cleared first, since subblocks below may take the mode up again. scBuild reads this flag for
  // its latency and therefore has to call here before it.
  s.subblk_on = 0;
  *latency = 0;
  // The outside oversampler's latency is fixed by factor: 1 gives 0, 2 gives 6 and larger ones
  // give 7. The handle starts as null, which the caller treats as a refusal.
  if (outside) {
    void* h = nullptr;
    extrbridge_hovri(&h, 2, s.frames, s.rate, f, stage, &s);
    *latency = f == 1 ? 0 : (f == 2 ? 6 : 7);
    return h;
  }
  OvsmSetup o;
  o.rate = s.rate;
  o.frames = s.frames;
  o.factor = f;
  o.callback = stage;
  o.context = &s;
  o.stage1 = ProcConst::integer(s, 16);
  o.stage2 = ProcConst::integer(s, 17);
  o.stage3 = ProcConst::integer(s, 18);
  o.firstFlag = ProcConst::flag(s, 20);
  o.secondFlag = !s.subblk && ProcConst::flag(s, 19);
  o.outputs = 2;
  o.minimum = 4;
  const CoreVect<double>& w = *s.waves.at(0);
  auto* ovsm = o.build(s.pool, w.count() ? w.at(0) : nullptr, static_cast<int32_t>(w.count()), latency);
  if (ovsm != nullptr) OvsmSetup::subblocks(s, *ovsm, f > 1, ProcConst::integer(s, 16));
  return ovsm;
}

// Maps 0 to -1, 0.5 to 0 and 1 to 1; 0.25 becomes -0.5.
double ProcSampledclipper::centred(double p) { return flushd(2.0 * flushd(p) - 1.0); }

int32_t ProcSampledclipper::initBasic(void* state) { return guarded(state, false); }
int32_t ProcSampledclipper::initFirz(void* state) { return guarded(state, true); }
void ProcSampledclipper::releaseBasic(void* state, const CoreMdef*) { release(CoreMstb::of(state)); }
void ProcSampledclipper::releaseFirz(void* state, const CoreMdef*) { release(CoreMstb::of(state)); }

void ProcSampledclipper::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  ScRecord* r = record(s);
  // The highest index read below is 17, hence the 18. The curve engine needs no test of its own,
  // as scBuild makes it before the engine.
  if (r == nullptr || r->engine == nullptr || s.params.count() < 18) return;
  const double* p = s.params.at(0);
  r->curve->updte(centred(p[0]), centred(p[1]), centred(p[2]), centred(p[3]));
  // Repacks the parameters in the order updcl takes them. 8, 10 and 11 are left out, so the
  // positions shift: parameter 9 lands in slot 4, 12 in slot 5 and 17 in slot 10.
  const double c[14] = {p[4], p[5], p[6], p[7], p[9], p[12], p[13], p[14], p[15], p[16], p[17], 0.0, 0.0, 0.0};
  double unused = 0.0;
  r->engine->updcl(c, &unused);
}

bool ProcSampledclipper::outputsBasic(void*, const CoreMdef*) { return false; }

bool ProcSampledclipper::outputsFirz(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  ScRecord* r = record(s);
  if (r == nullptr || r->engine == nullptr || s.outs.count() < 2) return false;
  // Both gain readings are taken and set back to 1.0, so each call reports on the time since the
  // last one. They multiply into one figure: 0.5 and 0.8 give 0.4, or 0.6 with inversion.
  const double a = r->curve->mintrk;
  r->curve->mintrk = 1.0;
  CoreDynx& e = *r->engine;
  const double b = e.meterinv ? 1.0 - e.mingain : e.mingain;
  e.mingain = 1.0;
  *s.outs.at(0) = r->invert ? 1.0 - a * b : a * b;
  // Turns a dB difference into a linear factor: -6 gives about 0.5 and 0 gives 1. When the option
  // is off, the second output is left untouched.
  if (r->curvelevel) {
    // Without a scope the grid offset stays 0.
    *s.outs.at(1) = std::pow(10.0, (e.lastcurve - e.cur(53)) / 20.0);
    e.lastcurve = 0.0;
  }
  return true;
}

void ProcSampledclipper::processBasic(void* state, void* channels, int32_t frames, const CoreMdef*) {
  ScRecord* r = record(CoreMstb::of(state));
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || ch == nullptr || frames < 1) return;
  extrbridge_hovrp(r->ovs, ch, frames);
}

void ProcSampledclipper::processFirz(void* state, void* channels, int32_t frames, const CoreMdef*) {
  ScRecord* r = record(CoreMstb::of(state));
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || ch == nullptr || frames < 1) return;
  // Has to run before procs, which works on the same channel buffers and would change what is
  // measured.
  if (r->shaper) r->engine->pclpz(ch, frames, r->half);  // meters at the base rate
  static_cast<CoreOvsm*>(r->ovs)->procs(ch, frames);
}

CoreHndl<CoreMdef> ProcSampledclipper::def(const char* name) {
  // A null name becomes a text that matches neither entry, so strcmp never sees null. Both
  // definitions share update; the other callbacks differ.
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "basicsampledclipper") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &initBasic, &releaseBasic, &update,
                                           &outputsBasic, &processBasic));
  if (std::strcmp(n, "basicsampledclipperfirz") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &initFirz, &releaseFirz, &update, &outputsFirz,
                                           &processFirz));
  return CoreHndl<CoreMdef>();
}
