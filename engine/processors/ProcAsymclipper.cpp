/*
 * Clips a stereo block with separate curves for its positive and negative halves, inside an
 * oversampler. build puts a Record in priv1 that holds the curve engine, the two half-wave
 * engines, the oversampler and the band chain; drop frees it. process runs the oversampler, which
 * calls back halfStage or shaperStage with the state block as context, a choice fixed at build
 * time. update turns parameters into engine settings and outputs reads the engines' meters. These
 * three do nothing unless eng[1] exists.
 */
#include "engine/processors/ProcAsymclipper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/blocks/CoreDynx.h"
#include "engine/blocks/CoreUsat.h"
#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcGuard.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcSampledclipper.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

constexpr int32_t kDocs = 10;

struct Record {
  CoreClpc* curve = nullptr;
  CoreDynx* eng[2] = {nullptr, nullptr};  // positive half, negative half
  void* ovs = nullptr;                    // the outside oversampler, or a CoreOvsm
  bool outside = false;
  CoreUsat* chain = nullptr;
  bool before = false, after = false, metering = false, invert = false, optb = false;
};

Record* record(const CoreMstb& s) { return static_cast<Record*>(s.priv1); }

// The half-wave stage: samples >= 0 through the positive engine's curve,
// then samples < 0 through the negative engine's.
int32_t halfStage(void* context, double** ch, int32_t n) {
  Record* r = record(CoreMstb::of(context));
  // build makes eng[1] after the curve engine, the oversampler and eng[0], so this one test covers
  // them all.
  if (r != nullptr && r->eng[1] != nullptr) {
    r->eng[0]->clphalf(ch, n, 1);
    r->eng[1]->clphalf(ch, n, -1);
  }
  return 0;
}
// The anti-aliased stage: the shared shaper holds both curves.
int32_t shaperStage(void* context, double** ch, int32_t n) {
  Record* r = record(CoreMstb::of(context));
  if (r != nullptr && r->eng[1] != nullptr) r->eng[0]->pclps(ch, n);
  return 0;
}

void drop(CoreMstb& s) {
  Record* r = record(s);
  if (r != nullptr) {
    delete r->curve;
    for (CoreDynx* e : r->eng) {
      if (e != nullptr) e->clear();
      delete e;
    }
    // The flag picks the free routine that matches the maker of ovs, so build has to set it before
    // it makes the oversampler.
    if (r->outside)
      extrbridge_hovrf(r->ovs);
    else
      delete static_cast<CoreOvsm*>(r->ovs);
    delete r->chain;
    delete r;
  }
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

int32_t build(CoreMstb& s) {
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const int32_t scopes[2] = {ProcConst::integer(s, 28), ProcConst::integer(s, 29)};
  const int32_t adaadoc = ProcConst::integer(s, 34), banddoc = ProcConst::integer(s, 37);
  // Checked before the record is allocated, so a refusal here leaves priv1 untouched. Document
  // numbers of 0 or below pass and mean none, since the tests further down ask for at least 1.
  if (std::max(scopes[0], scopes[1]) > ProcSampledclipper::kScopes || std::max(adaadoc, banddoc) > kDocs) return -1;
  auto* r = new Record();
  // Stored at once, so that drop can reach whatever has been built if a later step fails.
  s.priv1 = r;
  r->before = ProcConst::flag(s, 38);
  r->after = ProcConst::flag(s, 39);
  r->metering = ProcConst::flag(s, 33);
  r->invert = ProcConst::flag(s, 21);
  r->optb = ProcConst::flag(s, 27);

  bool shaper = ProcConst::flag(s, 33);
  if (adaadoc >= 1) {
    // A key that is present and not empty replaces constant 33 for the shaper choice: "1" turns it
    // on, while "0" or text without a leading number turns it off, because strtol then gives 0.
    // The metering flag keeps following constant 33.
    const CoreStrg t = ProcJetcomp::settings(s, static_cast<uint32_t>(adaadoc - 1)).gets(CoreStrg("ADAA"));
    if (!(t == CoreStrg("NULL")) && *t.text() != '\0') shaper = std::strtol(t.text(), nullptr, 10) != 0;
  }

  r->chain = new CoreUsat(s.pool);
  int32_t sum = 0;
  if (banddoc >= 1) {
    const CoreXset v = ProcJetcomp::settings(s, static_cast<uint32_t>(banddoc - 1));
    auto key = [&](const char* k) { return v.gets(CoreStrg(k)); };
    // The result of confg goes into the latency that build returns. Without a band document the
    // chain still exists but is not configured here and adds 0.
    sum += r->chain->confg(s.rate, key("TYPE"), key("FREQUENCY"), key("Q"), key("GAIN"));
  }

  r->curve = ProcSampledclipper::curveEngine(s, true);

  int32_t lo = 0;
  r->outside = ProcConst::flag(s, 25);
  // The stage callback is handed over here, so shaper must be settled by now. lo receives the
  // oversampler's part of the latency.
  r->ovs = ProcSampledclipper::oversampler(s, r->outside, f, shaper ? &shaperStage : &halfStage, &lo);
  if (r->ovs == nullptr) return -1;

  // Each row sends a document key to its place in Clip::text. The slot is the index, so the rows
  // may stand in any order.
  static constexpr struct {
    int32_t slot;
    const char* key;
  } kKeys[] = {{1, "RATIO"},      {0, "THRESHOLD"},  {6, "MAKEUP"}, {7, "MIX"},    {10, "LISTENING"},
               {26, "INPUT"},     {25, "OUTPUT"},    {27, "MS"},    {28, "MODFACTOR"}, {29, "PROCESSING"},
               {31, "KNEE"},      {47, "SHAPE"},     {49, "OUTPUT2"}, {50, "REDUCTIONCOMPENSATION"}};
  int32_t shaperDelay = 0;
  for (int32_t e = 0; e < 2; ++e) {
    const CoreXset v = ProcJetcomp::settings(s, static_cast<uint32_t>(e));
    CoreDynx::Clip c;
    // The engines work on oversampled blocks, hence the raised rate: 48000 at factor 4 gives
    // 192000.
    c.rate = s.rate * f;
    c.driveaudio = ProcConst::flag(s, 11);
    for (const auto& k : kKeys) c.text[k.slot] = v.gets(CoreStrg(k.key));
    c.automakeup = ProcConst::flag(s, 5);
    c.driveoffset = ProcConst::val(s, 22);
    c.curvescale = true;
    c.curveout = ProcConst::flag(s, 26);
    c.optb = r->optb ? 1 : 0;
    c.ceilext = ProcConst::flag(s, 32);
    c.adaaon = shaper;
    c.shapermode = e;
    c.shaperprep = f;
    c.prefilter = ProcConst::flag(s, 36);
    r->eng[e] = new CoreDynx(s.pool);
    // The second engine's value replaces the first instead of adding to it, so the shaper's delay
    // counts once in the returned latency.
    shaperDelay = r->eng[e]->cfclp(c);
  }
  // One shaper carries both curves: table 0 from the positive engine, table
  // 1 from the negative one.
  if (shaper) r->eng[1]->adaa = r->eng[0]->adaa;
  // A second loop, because the curves are set after the shaper is shared: what setcv does through
  // adaa then reaches the common shaper.
  for (int32_t e = 0; e < 2; ++e) {
    const CurveKeys curves(ProcJetcomp::settings(s, static_cast<uint32_t>(e)));
    curves.setcv(*r->eng[e], ProcSampledclipper::scope(s, scopes[e]), ProcConst::flag(s, 30) ? 1 : 0);
    if (!ProcConst::flag(s, 3)) ProcSampledclipper::hook(*r->eng[e], r->curve);
  }
  // The instance gathers frames - 1 samples in front, except in the
  // processor's own sub-blocks.
  return sum + lo + shaperDelay + (s.subblk_on ? 0 : s.frames - 1);
}

}  // namespace

int32_t ProcAsymclipper::init(void* state) {
  return ProcGuard::init(CoreMstb::of(state), &build, &drop);
}

void ProcAsymclipper::release(void* state, const CoreMdef*) { drop(CoreMstb::of(state)); }

void ProcAsymclipper::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  Record* r = record(s);
  // Index 20 is the highest parameter read below, hence the minimum of 21.
  if (r == nullptr || r->eng[1] == nullptr || s.params.count() < 21) return;
  const double* p = s.params.at(0);
  using P = ProcSampledclipper;
  r->curve->updte(P::centred(p[0]), P::centred(p[1]), P::centred(p[2]), P::centred(p[3]));
  double res[2] = {0.0, 0.0};
  for (int32_t e = 0; e < 2; ++e) {
    // With constant 35 the negative engine takes its drive from p[8], so the halves can be driven
    // differently; otherwise both use p[18].
    const double drive = e == 1 && ProcConst::flag(s, 35) ? p[8] : p[18];
    const double c[14] = {p[4], p[5], p[6], p[7], p[9], p[12], p[13], p[14], p[15], p[16], p[17], drive, p[19], p[20]};
    r->eng[e]->updcl(c, &res[e]);
  }
  // Both halves get one common gain, as different ones would change their balance. The smaller
  // result counts and is never taken below 0 dB: results of 6 and 4 give 4 dB, a gain of about
  // 1.585, while -3 and 2 give 0 dB, a gain of 1.
  if (ProcConst::flag(s, 26)) {
    const double F = std::max(0.0, std::min(res[0], res[1]));
    r->eng[0]->finalgain = r->eng[1]->finalgain = std::pow(10.0, F / 20.0);
  }
}

bool ProcAsymclipper::outputs(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Record* r = record(s);
  // Four outputs are required even when metering is off and just the first two are written.
  if (r == nullptr || r->eng[1] == nullptr || s.outs.count() < 4) return false;
  // Read once and reset before the loop, so that both outputs are scaled by the same value.
  const double mc = r->curve->mintrk;
  r->curve->mintrk = 1.0;
  for (int32_t e : {1, 0}) {
    CoreDynx& d = *r->eng[e];
    double g;
    if (e == 1 && r->optb) {
      // Capping the exponent at 0 keeps this meter at or below 1. Unlike the other branch, this
      // one leaves mingain as it is.
      g = std::pow(10.0, std::min(-d.cur(50) - std::pow(10.0, d.mingain / 20.0), 0.0) / 20.0);
    } else {
      g = d.mingain;
      d.mingain = 1.0;
    }
    if (d.meterinv) g = 1.0 - g;
    // At mix 0 the output reads 1, or 0 when inverted, whatever the meters hold. Otherwise the two
    // gains multiply: 0.5 and 0.8 give 0.4, or 0.6 inverted.
    double out = d.mix == 0.0 ? 1.0 : mc * g;
    if (r->invert) out = 1.0 - out;
    *s.outs.at(static_cast<uint32_t>(e)) = out;
  }
  if (r->metering) {
    for (int32_t e = 0; e < 2; ++e) {
      CoreDynx& d = *r->eng[e];
      *s.outs.at(static_cast<uint32_t>(e + 2)) = std::pow(10.0, (d.lastcurve - d.cur(53)) / 20.0);
      // The next reading starts again from 0, after the difference in dB has been written as a
      // linear level: -6 against 0 gives about 0.501.
      d.lastcurve = 0.0;
    }
  }
  return true;
}

void ProcAsymclipper::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  Record* r = record(CoreMstb::of(state));
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || r->eng[1] == nullptr || ch == nullptr || frames < 1) return;
  // The steps share one channel table, so their order counts: the metering pass comes after the
  // leading band pass and before the oversampler, at the base rate.
  if (r->before) r->chain->procs(0, ch, ch, frames);
  if (r->metering) {
    r->eng[0]->pclpz(ch, frames, 1);
    r->eng[1]->pclpz(ch, frames, -1);
  }
  if (r->outside)
    extrbridge_hovrp(r->ovs, ch, frames);
  else
    static_cast<CoreOvsm*>(r->ovs)->procs(ch, frames);
  if (r->after) r->chain->procs(1, ch, ch, frames);
}

CoreHndl<CoreMdef> ProcAsymclipper::def(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "basicasymsampledclipperfirz") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &init, &release, &update, &outputs, &process));
}
