/*
 * Runs an external limiter engine, reached through the extrbridge_hlmt functions, either straight
 * on the host's blocks or from an oversampler's callback. Both arrangements share the helpers that
 * read constants, create the engine, map parameters and publish the gain; each callback passes in
 * the private slot that holds its engine. Processing runs the engine first and the optional output
 * clamp last. Init returns -1 if the engine or the oversampler cannot be created.
 */
#include "engine/processors/ProcMagnuslim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

// Processor-owned scalar bytes of the state block.
constexpr int kOutputsOff = 0;
constexpr int kLimClamp = 1;

// Steps 1 of every init: frames and factor, each at least 1.
void readCommon(CoreMstb& s, int32_t& factor) {
  // Must run before makeEngine and the latency sums, which use s.frames. The minimum of 1 keeps
  // s.frames - 1 from going negative.
  s.frames = std::max(1, ProcConst::integer(s, 1));
  factor = std::max(1, ProcConst::integer(s, 2));
}

// Steps 2 (4) of every init: the outputs-off and clamp flags.
void readFlags(CoreMstb& s) {
  s.pscal[kOutputsOff] = ProcConst::integer(s, 9) != 0 ? 1 : 0;
  s.pscal[kLimClamp] = ProcConst::integer(s, 10) != 0 ? 1 : 0;
}

// Creates the engine into `slot`; false when the engine refused.
bool makeEngine(CoreMstb& s, void** slot, int32_t factor) {
  extrbridge_hlmti(slot, 2, s.frames, s.rate, factor, ProcConst::integer(s, 3) != 0 ? 1 : 0);
  if (*slot == nullptr) return false;
  double unused = 0.0;
  // Takes one gain reading and drops it, so a publish is never the first read of a new engine.
  extrbridge_hlmtg(*slot, &unused);
  return true;
}

void updateEngine(CoreMstb& s, void* engine) {
  // With fewer than four parameters the engine keeps its previous settings.
  if (engine == nullptr || s.params.count() < 4) return;
  const double* p = s.params.at(0);
  // Ceiling and release are interpolated linearly between two constants. With CONST4 = -12 and
  // CONST5 = 0, p[0] = 0.25 gives -12 + 12 * 0.25 = -9 dB.
  extrbridge_hlmtr(engine, p, 0.0, ProcConst::val(s, 4) + (ProcConst::val(s, 5) - ProcConst::val(s, 4)) * p[0], p[1],
                   ProcConst::val(s, 8) * p[3], ProcConst::val(s, 6) + (ProcConst::val(s, 7) - ProcConst::val(s, 6)) * p[2], s.ctlval);
}

bool publish(CoreMstb& s, void* engine) {
  if (s.pscal[kOutputsOff] || engine == nullptr || s.outs.count() < 1) return false;
  double g = 0.0;
  extrbridge_hlmtg(engine, &g);
  *s.outs.at(0) = ProcMagnuslim::gainOut(g);
  return true;
}

void limClampOut(const CoreMstb& s, double** ch, int32_t frames) {
  if (!s.pscal[kLimClamp]) return;
  // Covers channels 0 and 1 only, at the host rate. It comes after any oversampling because
  // filtering on the way down can lift peaks above the level the engine held.
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < frames; ++i) ch[c][i] = std::clamp(ch[c][i], -1.0, 1.0);  // NaN passes
}

// The oversampler's block callback: the engine on the oversampled block.
int32_t firBlock(void* context, double** chans, int32_t n) {
  extrbridge_hlmtp(CoreMstb::of(context).priv1, chans, n, nullptr);
  return 0;
}

int32_t initOversampled(void* state, bool z) {
  CoreMstb& s = CoreMstb::of(state);
  int32_t f = 1;
  readCommon(s, f);
  OvsmSetup o;
  o.rate = s.rate;
  o.frames = s.frames;
  o.factor = f;
  o.callback = &firBlock;
  // The callback casts this pointer back to the state block, so the block must stay at the same
  // address while the oversampler exists.
  o.context = state;
  // Without z these settings keep the defaults of OvsmSetup.
  if (z) {
    o.stage1 = ProcConst::integer(s, 11);
    o.stage2 = ProcConst::integer(s, 12);
    o.stage3 = ProcConst::integer(s, 13);
    o.secondFlag = !s.subblk && ProcConst::integer(s, 15) != 0;
  }
  o.firstFlag = ProcConst::integer(s, 16) != 0;
  int32_t latency = 0;
  // The filter kernel is the module's first wave.
  const CoreVect<double>& w = *s.waves.at(0);
  // An empty wave is passed on as a null kernel of length 0, since it has no first element to
  // point to.
  const double* kernel = w.count() ? w.at(0) : nullptr;
  CoreOvsm* ovsm = o.build(s.pool, kernel, static_cast<int32_t>(w.count()), &latency);
  if (ovsm == nullptr) return -1;
  s.priv0 = ovsm;
  readFlags(s);
  // The engine's own factor stays 1 because the oversampler around it already raises the rate.
  if (!makeEngine(s, &s.priv1, 1)) {
    delete ovsm;
    // Cleared after the delete so that a later release does not free the oversampler twice.
    s.priv0 = nullptr;
    return -1;
  }
  // The instance holds every result back by frames - 1 while it gathers a
  // call's frames; that delay is part of the latency, as for "magnuslim".
  return latency + s.frames - 1;
}

}  // namespace

double ProcMagnuslim::gainOut(double db) {
  const int cls = std::fpclassify(db);
  if (cls == FP_ZERO || cls == FP_SUBNORMAL) db = 0.0;
  // -20 dB gives 0.1 and 0 dB gives 1; minus infinity gives 0.
  return std::pow(10.0, db * 0.05);
}

int32_t ProcMagnuslim::initLim(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  int32_t f = 1;
  readCommon(s, f);
  readFlags(s);
  if (!makeEngine(s, &s.priv0, f)) return -1;
  // Any factor above 1 adds the same six samples: 64 frames give 63 at factor 1 and 69 otherwise.
  return f == 1 ? s.frames - 1 : s.frames + 5;
}

int32_t ProcMagnuslim::initFir(void* state) { return initOversampled(state, false); }
int32_t ProcMagnuslim::initFirz(void* state) { return initOversampled(state, true); }

void ProcMagnuslim::releaseLim(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  extrbridge_hlmtf(s.priv0);
  // With the slot null, later update and outputs calls return early.
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcMagnuslim::releaseFir(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  // The oversampler goes first because its callback uses the engine in priv1. Either pointer may
  // be null after a failed init.
  delete static_cast<CoreOvsm*>(s.priv0);
  extrbridge_hlmtf(s.priv1);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcMagnuslim::updateLim(void* state, const CoreMdef*, double, int32_t) { updateEngine(CoreMstb::of(state), CoreMstb::of(state).priv0); }
void ProcMagnuslim::updateFir(void* state, const CoreMdef*, double, int32_t) { updateEngine(CoreMstb::of(state), CoreMstb::of(state).priv1); }
bool ProcMagnuslim::outputsLim(void* state, const CoreMdef*) { return publish(CoreMstb::of(state), CoreMstb::of(state).priv0); }
bool ProcMagnuslim::outputsFir(void* state, const CoreMdef*) { return publish(CoreMstb::of(state), CoreMstb::of(state).priv1); }

void ProcMagnuslim::processLim(void* state, void* channels, int32_t frames, const CoreMdef* def) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  if (ch == nullptr || frames < 1) return;
  extrbridge_hlmtp(s.priv0, ch, frames, def);
  limClampOut(s, ch, frames);
}

void ProcMagnuslim::processFir(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  if (ch == nullptr || frames < 1 || s.priv0 == nullptr) return;
  // procs calls back into firBlock, which runs the engine in priv1 on the oversampled channels.
  static_cast<CoreOvsm*>(s.priv0)->procs(ch, frames);
  limClampOut(s, ch, frames);
}

CoreHndl<CoreMdef> ProcMagnuslim::def(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "magnuslim") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &initLim, &releaseLim, &updateLim, &outputsLim,
                                           &processLim));
  if (std::strcmp(n, "magnuslimfir") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &initFir, &releaseFir, &updateFir, &outputsFir,
                                           &processFir));
  // Differs from "magnuslimfir" only in its init callback.
  if (std::strcmp(n, "magnuslimfirz") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &initFirz, &releaseFir, &updateFir, &outputsFir,
                                           &processFir));
  return CoreHndl<CoreMdef>();
}
