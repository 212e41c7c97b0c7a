/*
 * Builds and drives two CoreDynx engines that run inside an oversampler, in a basic and an
 * extended form that share one init and one update path. Init reads the constants, picks the
 * oversampler's block callback from the flags, then configures both engines from the parsed
 * settings. Updates rearrange the host parameters into the control order the engines take. The
 * block callbacks, updates and outputs all reach the engines through the list init leaves in the
 * state block, and mode bytes stored there at init steer the later calls.
 */
#include "engine/processors/ProcJetrawcomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/blocks/CoreDynx.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/modulation/CoreXy_b.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"

namespace {

// Processor-owned bytes (byte 0 is read by the shared outputs callback).
constexpr int kRawOutputsOn = 0;
constexpr int kTwoMeters = 1;
constexpr int kCurveLevel = 2;
// rawBuild rejects more than kMaxBands before storing the count, so it fits in one byte.
constexpr int kBands = 3;

CoreStrg rawKey(const CoreXset& v, const char* k) { return v.gets(CoreStrg(k)); }
// The text "NULL" stands for an absent key, so a key that literally holds NULL gets the default as
// well.
CoreStrg keyOr(const CoreXset& v, const char* k, const char* absent) {
  CoreStrg t = rawKey(v, k);
  return t == CoreStrg("NULL") ? CoreStrg(absent) : t;
}
// Dereferences without a check, so it may be used only while priv1 holds the list with both slots
// filled.
CoreDynx& engine(CoreMstb& s, uint32_t i) { return *ProcJetcomp::engines(s)->at(i)->get(); }

// Dual forms: each channel from its own sidechain channel (the input itself
// without a sidechain), blended with the other one when channel mix is on.
void sidechainCopy(CoreMstb& s, double** ch, int32_t n) {
  // With a sidechain, channels 2 and 3 already carry it and must not be overwritten. Otherwise the
  // copy is taken before either engine runs: the engines get ch as both input and output, and
  // engine 1 must not see channel 0 after engine 0 has changed it.
  if (s.sidechain) return;
  std::memcpy(ch[2], ch[0], sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ch[3], ch[1], sizeof(double) * static_cast<size_t>(n));
}
int32_t dualRaw(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  sidechainCopy(s, ch, n);
  engine(s, 0).prawc(ch, ch, n, 2, 0, 0, 3, 1);
  engine(s, 1).prawc(ch, ch, n, 3, 1, 1, 2, 1);
  return 0;
}
using Loop1 = void (CoreDynx::*)(double* const*, double* const*, int32_t, int32_t, int32_t, int32_t, int32_t) noexcept;
// The loop is a template argument, so each instance is a plain function that can serve as the
// oversampler's callback. prawc takes one argument more than Loop1 allows, which is why dualRaw is
// written out separately.
template <Loop1 L>
int32_t dualOne(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  sidechainCopy(s, ch, n);
  (engine(s, 0).*L)(ch, ch, n, 2, 0, 0, 3);
  (engine(s, 1).*L)(ch, ch, n, 3, 1, 1, 2);
  return 0;
}
// Linked: engine 0 controls both channels.
int32_t linkedRaw(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  // One call handles both channels, so without a sidechain the detector can read channels 0 and 1
  // directly and no copy is needed.
  const int32_t a = s.sidechain ? 2 : 0;
  engine(s, 0).prawc(ch, ch, n, a, 0, 0, a + 1, 2);
  return 0;
}

// Both scope functions expect ctx to be the CoreXy_b that rawBuild puts into the Scope.
void scopeReset(void* ctx, int32_t series) { static_cast<CoreXy_b*>(ctx)->reset(series); }
void scopeWrite(void* ctx, int32_t series, const double* v, int32_t n) {
  static_cast<CoreXy_b*>(ctx)->write(series, v, n);
}

// rawBuild: the common init of both processors; `ext` selects "jetrawdcomp".
int32_t rawBuild(void* state, bool ext) {
  // Returns the latency in host samples, or -1 on failure. Outside sub-blocks, 64 frames, a
  // look-ahead of 32 and an oversampler latency of 10 give 63 + 32 + 10 = 105.
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  s.pscal[kRawOutputsOn] = ProcConst::flag(s, 9) ? 1 : 0;
  s.pscal[kTwoMeters] = ext && ProcConst::flag(s, 35) ? 1 : 0;
  s.pscal[kCurveLevel] = ext && ProcConst::flag(s, 38) ? 1 : 0;
  const int32_t bands = ext ? std::max(1, ProcConst::integer(s, 23)) : 1;
  const int32_t scopeNo = ext ? ProcConst::integer(s, 37) : 0;
  // Each band reads one of the ten documents, and there are twelve scope
  // buffers: more names nothing.
  if (bands > ProcJetrawcomp::kMaxBands || scopeNo > ProcJetrawcomp::kScopes) return -1;
  s.pscal[kBands] = static_cast<uint8_t>(bands);
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const bool linked = ProcConst::flag(s, 5);
  OvsmSetup o;
  o.inputs = s.sidechain ? 4 : 2;
  o.outputs = 2;
  o.minimum = ext ? 6 : 4;
  o.callback = linked ? &linkedRaw : &dualRaw;
  if (ext) {
    // The order sets the priority: CONST34 beats CONST7, which beats CONST35. The first two
    // replace even the linked callback by a dual one, while CONST35 counts only when not linked.
    if (ProcConst::flag(s, 34))
      o.callback = &dualOne<&CoreDynx::prawf>;
    else if (ProcConst::flag(s, 7))
      o.callback = &dualOne<&CoreDynx::prawb>;
    else if (!linked && ProcConst::flag(s, 35))
      o.callback = &dualOne<&CoreDynx::prawm>;
  }
  int32_t los = 0;
  CoreOvsm* ovsm = ProcJetcomp::oversampler(s, o, &los);
  if (ovsm == nullptr) return -1;
  OvsmSetup::subblocks(s, *ovsm, ext && f > 1, ProcConst::integer(s, 11));
  // L stays in host samples for the returned latency, while the engine gets L * f because it runs
  // at the oversampled rate: 32 samples at factor 4 become 128 there.
  const int32_t L = s.subblk ? 0 : std::max(0, ProcConst::integer(s, 8));
  try {
    const CoreXset v = ProcJetcomp::settings(s);
    ProcJetcomp::Weights w;
    CoreDynx::Comp c;
    ProcJetcomp::compKeys(v, s.rate * f, w, c);
    c.text[25] = keyOr(v, "OUTPUT", "0;");
    static constexpr struct {
      int slot;
      const char* key;
      bool zero;  // absent reads "0;"
    } kExt[] = {{36, "ENVELOPEBALANCE", true}, {37, "ENVELOPEPOW", true},       {38, "MODRELEASEFACTOR", true},
                {40, "SOATHRESHOLD", true},    {41, "SOATHRESHOLD2", true},     {42, "SOARAW", true},
                {43, "ENVELOPEMEAN", true},    {44, "ENVELOPEMEANWEIGHT", true}, {27, "MS", false},
                {45, "HOLD2ATTACKFACTOR", false}, {46, "HOLD2ATTACKMIX", false}, {29, "PROCESSING", false}};
    // The basic form marks every one of these slots as absent. In the extended form an absent key
    // becomes "0;" only where the table says so; the others keep "NULL".
    for (const auto& k : kExt) c.text[k.slot] = !ext ? CoreStrg("NULL") : k.zero ? keyOr(v, k.key, "0;") : rawKey(v, k.key);
    c.lookahead = L * f;
    c.order = ProcConst::integer(s, 3);
    c.chmix = ProcConst::flag(s, 4);
    // Linked with mid/side: two audio and two return channels.
    c.delaych = linked ? (ext ? 4 : 2) : (ext ? 3 : 1);
    c.meterinv = ProcConst::flag(s, 21);
    if (ext) {
      c.autogain = ProcConst::flag(s, 18);
      c.drivecomp = ProcConst::flag(s, 10);
      c.agmode = ProcConst::integer(s, 19);
      c.rms = ProcConst::flag(s, 24);
      c.tscale = ProcConst::flag(s, 25);
      c.hold = ProcConst::flag(s, 26);
      c.holdsec = ProcConst::val(s, 27);
      for (int g = 0; g < 6; ++g) c.groups[g] = ProcConst::flag(s, 28 + g);
      c.metermode = ProcConst::integer(s, 36);
    }
    const CurveKeys curves(v);
    CoreDynx::Scope scope;
    // scopeNo counts from 1, so 1 names cell 0. A short cell list or an empty cell leaves the
    // scope unset instead of failing the init.
    if (scopeNo > 0 && s.cells.count() >= static_cast<uint32_t>(scopeNo) &&
        *s.cells.at(static_cast<uint32_t>(scopeNo - 1)) != nullptr) {
      scope.ctx = *s.cells.at(static_cast<uint32_t>(scopeNo - 1));
      scope.reset = &scopeReset;
      scope.write = &scopeWrite;
    }
    CoreList<nmtext> map;
    if (ext) CurveKeys::treeMap(v, map);
    const double knee = ProcConst::val(s, 6);
    auto* list = new ProcJetcomp::Engines(2);
    // Stored before the engines are created, so that release can find the list if a later step
    // throws.
    s.priv1 = list;
    for (uint32_t i = 0; i < 2; ++i) {
      *list->at(i) = CoreHndl<CoreDynx>(new CoreDynx(s.pool));
      CoreDynx& e = *list->at(i)->get();
      e.confg(c);
      curves.setcv(e, scope, ext ? static_cast<uint8_t>(ProcConst::integer(s, 38)) : 0);
      if (!ext) continue;
      CurveKeys::trees(e, 0, map, knee);
      if (c.autogain) e.cfenv(rawKey(v, "AGCATTACK"), rawKey(v, "AGCRELEASE"));
    }
    // Band 0 was set up above from the first document. A further band takes only its curve trees
    // from its own document; the knee and all other settings stay shared.
    for (int32_t b = 1; b < bands; ++b) {
      const CoreXset bv = ProcJetcomp::settings(s, static_cast<uint32_t>(b));
      CoreList<nmtext> bmap;
      CurveKeys::treeMap(bv, bmap);
      for (uint32_t i = 0; i < 2; ++i) CurveKeys::trees(engine(s, i), b, bmap, knee);
    }
  } catch (const CoreAnsx&) {
    ProcJetcomp::release(state, nullptr);  // an unreadable document fails the preparation
    return -1;
  } catch (...) {
    // Other exceptions, such as a failed allocation, still reach the caller, but only after the
    // partly built state has been released.
    ProcJetcomp::release(state, nullptr);
    throw;
  }
  // In its own sub-blocks the instance adds no gathering delay.
  return (s.subblk_on ? 0 : s.frames - 1) + L + los;
}

// controls: the 26 update controls; `e` the engine (auto-gain factor).
void controls(const double* p, bool ext, uint32_t e, double* c) {
  // Position in this array is the engine's control number, so the order must match what updrc
  // expects. Entry 11 stays 0 in the basic form.
  const double base[17] = {p[2], p[3], p[0], p[1], p[6], p[4], p[5], p[7], p[8], p[9], p[12], 0.0,
                           p[18], p[19], p[20], p[21], p[17]};
  std::copy(base, base + 17, c);
  std::fill(c + 17, c + 26, 0.0);
  if (!ext) return;
  // The only control that differs between the engines: engine 0 takes p[13], engine 1 takes p[14].
  c[11] = e == 0 ? p[13] : p[14];
  c[17] = p[16];
  c[18] = p[15];
  c[19] = p[24];
  c[20] = p[26];
  c[21] = p[25];
  c[22] = p[14];
  c[23] = p[13];
  c[24] = p[27];
  c[25] = p[28];
}

void updateAll(void* state, bool ext) {
  CoreMstb& s = CoreMstb::of(state);
  ProcJetcomp::Engines* list = ProcJetcomp::engines(s);
  // controls reads up to p[28], hence 29 values. The basic form stops at p[21] but is held to the
  // same count.
  if (list == nullptr || s.params.count() < 29) return;
  const double* p = s.params.at(0);
  for (uint32_t i = 0; i < list->count(); ++i) {
    double c[26];
    controls(p, ext, i, c);
    CoreDynx& e = *list->at(i)->get();
    e.updrc(c);
    if (!ext) continue;
    // All bands get the same parameter values; what sets them apart is the trees loaded at init.
    for (int32_t j = 0; j < s.pscal[kBands]; ++j) e.updbd(j, p[0], p[1], p[10], p[11], p[22], p[23]);
  }
}

}  // namespace

int32_t ProcJetrawcomp::init(void* state) { return rawBuild(state, false); }
int32_t ProcJetrawcomp::initd(void* state) { return rawBuild(state, true); }

void ProcJetrawcomp::update(void* state, const CoreMdef*, double, int32_t) { updateAll(state, false); }
void ProcJetrawcomp::updated(void* state, const CoreMdef*, double, int32_t) { updateAll(state, true); }

bool ProcJetrawcomp::outputsd(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  ProcJetcomp::Engines* list = ProcJetcomp::engines(s);
  // Returning here leaves the engines' meter values untouched, so they are not reset until a
  // publish succeeds.
  if (!s.pscal[kRawOutputsOn] || list == nullptr || s.outs.count() < 4 || list->count() < 2) return false;
  for (uint32_t i = 0; i < 2; ++i) {
    CoreDynx& e = *list->at(i)->get();
    const double g = e.mingain;
    *s.outs.at(i) = e.meterinv ? 1.0 - g : g;
    // Back to unity gain, so the next publish starts a new reading. With inversion a gain of 0.25
    // is published as 0.75.
    e.mingain = 1.0;
    if (s.pscal[kTwoMeters]) {
      // The reciprocal puts a boost on the same scale as a reduction: a maxgain of 4 is published
      // as 0.25, or 0.75 inverted.
      const double G = 1.0 / e.maxgain;
      *s.outs.at(2 + i) = e.meterinv ? 1.0 - G : G;
      e.maxgain = 1.0;
    } else if (!s.pscal[kCurveLevel]) {
      *s.outs.at(2 + i) = e.agmode == 2 ? e.agfixed * 1e-10 : 0.0;
    }
    // Runs last and overwrites outputs 2 and 3, so curve level wins when both flags are set. A
    // difference of -20 dB is published as 0.1.
    if (s.pscal[kCurveLevel]) {
      // Without a scope the grid offset is 0.
      *s.outs.at(2 + i) = std::pow(10.0, (e.lastcurve - e.cur(53)) / 20.0);
      e.lastcurve = 0.0;
    }
  }
  return true;
}

CoreHndl<CoreMdef> ProcJetrawcomp::def(const char* name) {
  if (name == nullptr) return CoreHndl<CoreMdef>();
  // Both definitions use ProcJetcomp's release and process, so rawBuild must keep the state layout
  // those callbacks work on.
  if (std::strcmp(name, "jetrawcomp") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &ProcJetcomp::release, &update,
                                           &ProcJetcomp::outputs, &ProcJetcomp::process));
  if (std::strcmp(name, "jetrawdcomp") == 0)
    return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &initd, &ProcJetcomp::release, &updated,
                                           &outputsd, &ProcJetcomp::process));
  return CoreHndl<CoreMdef>();
}
