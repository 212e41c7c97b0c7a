#include "engine/processors/ProcClipper.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/MvarInputs.h"
#include "engine/processors/CoreShpr.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcMagnuslim.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

CoreClpc* curve(const CoreMstb& s) { return static_cast<CoreClpc*>(s.priv1); }

// Processor-owned scalar bytes of the state block.
constexpr int kOutputsOn = 0;
constexpr int kClamp = 1;  // where the limiters' oversampled process reads it
constexpr int kOutside = 2;

// The oversampler's block callback: the curve on both oversampled channels.
int32_t clipBlock(void* context, double** ch, int32_t n) {
  CoreClpc* c = curve(CoreMstb::of(context));
  if (c != nullptr) c->procn(ch, n);
  return 0;
}

// The outside oversampler in priv0; false when it refused the settings.
bool makeOutside(CoreMstb& s, int32_t f) {
  extrbridge_hovri(&s.priv0, 2, s.frames, s.rate, f, &clipBlock, &s);
  return s.priv0 != nullptr;
}

// The outside oversampler's delay at the base rate.
int32_t outsideDelay(int32_t f) { return f == 1 ? 0 : (f == 2 ? 6 : 7); }

// The own oversampler in priv0 (z: the stage settings CONST11-13 and the
// second stage flag CONST15); null when refused.
CoreOvsm* makeOwn(CoreMstb& s, int32_t f, bool z, int32_t* latency) {
  OvsmSetup o;
  o.rate = s.rate;
  o.frames = s.frames;
  o.factor = f;
  o.callback = &clipBlock;
  o.context = &s;
  if (z) {
    o.stage1 = ProcConst::integer(s, 11);
    o.stage2 = ProcConst::integer(s, 12);
    o.stage3 = ProcConst::integer(s, 13);
    o.secondFlag = !s.subblk && ProcConst::flag(s, 15);
  }
  o.firstFlag = ProcConst::flag(s, 16);
  const CoreVect<double>& w = *s.waves.at(0);
  CoreOvsm* ovsm = o.build(s.pool, w.count() ? w.at(0) : nullptr, static_cast<int32_t>(w.count()), latency);
  s.priv0 = ovsm;
  return ovsm;
}

// The common part of every init, after the oversampler: a new shaper
// registry, the curve engine on it and its configuration.
void makeCurve(CoreMstb& s) {
  s.pscal[kOutputsOn] = ProcConst::flag(s, 9) ? 1 : 0;
  s.pscal[kClamp] = ProcConst::flag(s, 10) ? 1 : 0;
  // Without the program's source registry the controls get one of their own
  // (they are all unbound anyway).
  CoreHndl<CoreMsrc> msrc = s.msrc.valid() ? s.msrc : CoreHndl<CoreMsrc>(new CoreMsrc());
  auto* c = new CoreClpc(CoreStrg(""), CoreHndl<ShaperTable>(new CoreShpr()),
                         CoreHndl<ModInputs>(new MvarInputs(msrc)));
  s.priv1 = c;
  const char* name = s.texts.count() > 0 ? s.texts.at(0)->text() : "";
  const CoreStrg shaper(*name != '\0' ? name : "basicdesoras");
  const CoreStrg off("OFF");
  c->confg(off, off, off, off, shaper, ProcConst::val(s, 3), ProcConst::val(s, 4), ProcConst::flag(s, 5), nullptr,
           ProcConst::integer(s, 6), ProcConst::integer(s, 7), ProcConst::integer(s, 8), s.pscal[kOutputsOn] != 0,
           0.0);
}

void clampOut(const CoreMstb& s, double** ch, int32_t frames) {
  if (!s.pscal[kClamp]) return;
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < frames; ++i) ch[c][i] = std::clamp(ch[c][i], -1.0, 1.0);
}

void dropCurve(CoreMstb& s) {
  delete curve(s);  // releases its shaper registry and controls
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

// A control value 0..1 as the curve engine's -1..1 (zero and denormal
// values, before and after the mapping, count as 0).
double clipCentred(double p) { return flushd(2.0 * flushd(p) - 1.0); }

}  // namespace

int32_t ProcClipper::initClip(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  s.pscal[kOutside] = 1;
  if (!makeOutside(s, f)) return -1;
  makeCurve(s);
  // The instance gathers frames - 1 samples in front of the oversampler.
  return s.frames - 1 + outsideDelay(f);
}

int32_t ProcClipper::initFir(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  s.pscal[kOutside] = 0;
  int32_t los = 0;
  if (makeOwn(s, f, false, &los) == nullptr) return -1;
  makeCurve(s);
  return s.frames - 1 + los;
}

int32_t ProcClipper::initFirz(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const bool outside = ProcConst::flag(s, 25);
  s.pscal[kOutside] = outside ? 1 : 0;
  int32_t los = 0;
  s.subblk_on = 0;
  if (outside) {
    if (!makeOutside(s, f)) return -1;
    los = outsideDelay(f);
  } else {
    CoreOvsm* ovsm = makeOwn(s, f, true, &los);
    if (ovsm == nullptr) return -1;
    // Own sub-blocks of CONST11 frames when oversampling in sub-block mode
    // (a length below 1 keeps the fixed frames).
    OvsmSetup::subblocks(s, *ovsm, f > 1, ProcConst::integer(s, 11));
  }
  makeCurve(s);
  // In its own sub-blocks the instance adds no gathering delay.
  return (s.subblk_on ? 0 : s.frames - 1) + los;
}

void ProcClipper::releaseClip(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  extrbridge_hovrf(s.priv0);
  dropCurve(s);
}

void ProcClipper::releaseFir(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreOvsm*>(s.priv0);
  dropCurve(s);
}

void ProcClipper::releaseFirz(void* state, const CoreMdef* def) {
  if (CoreMstb::of(state).pscal[kOutside])
    releaseClip(state, def);
  else
    releaseFir(state, def);
}

void ProcClipper::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreClpc* c = curve(s);
  if (c == nullptr || s.params.count() < 4) return;
  const double* p = s.params.at(0);
  c->updte(clipCentred(p[0]), clipCentred(p[1]), clipCentred(p[2]), clipCentred(p[3]));
}

bool ProcClipper::outputs(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  CoreClpc* c = curve(s);
  if (!s.pscal[kOutputsOn] || c == nullptr || s.outs.count() < 1) return false;
  *s.outs.at(0) = c->mintrk;
  c->mintrk = 1.0;
  return true;
}

void ProcClipper::processClip(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  if (ch == nullptr || frames < 1 || s.priv0 == nullptr) return;
  extrbridge_hovrp(s.priv0, ch, frames);
  clampOut(s, ch, frames);
}

void ProcClipper::processFirz(void* state, void* channels, int32_t frames, const CoreMdef* def) {
  CoreMstb& s = CoreMstb::of(state);
  if (s.pscal[kOutside])
    processClip(state, channels, frames, def);
  else
    ProcMagnuslim::processFir(state, channels, frames, def);
}

CoreHndl<CoreMdef> ProcClipper::def(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "basicclipper") == 0)
    return CoreHndl<CoreMdef>(
        new CoreMdef(CoreStrg(n), CoreStrg(n), &initClip, &releaseClip, &update, &outputs, &processClip));
  // The own oversampler's process is the limiters' (oversampler, then clamp).
  if (std::strcmp(n, "basicclipperfir") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg("basicclipper"), &initFir, &releaseFir, &update,
                                           &outputs, &ProcMagnuslim::processFir));
  if (std::strcmp(n, "basicclipperfirz") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg("basicclipperz"), &initFirz, &releaseFirz,
                                           &update, &outputs, &processFirz));
  return CoreHndl<CoreMdef>();
}
