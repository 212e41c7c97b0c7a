/*
 * Configures two dynamics engines from one set of constants and document texts and runs them
 * inside an oversampler. init builds the oversampler first, with the state block as its context,
 * and then the engines. During processing the oversampler calls dualBlock or linkedBlock, which
 * find the engines again through that state block. The settings and oversampler helpers also serve
 * other processors, so a change to them reaches further than this compressor.
 */
#include "engine/processors/ProcJetcomp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"

namespace {

constexpr int kJetOutputsOn = 0;  // processor-owned byte

CoreStrg key(const CoreXset& v, const char* k) { return v.gets(CoreStrg(k)); }

// Dual mono: each channel from its own sidechain channel (the input itself
// without a sidechain), blended with the other one when channel mix is on.
int32_t dualBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  // The copies keep the detectors on the unprocessed input: the first engine writes channel 0 in
  // place, and the second one, which mixes in the other channel, would otherwise read compressed
  // samples.
  if (!s.sidechain) {
    std::memcpy(ch[2], ch[0], sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ch[3], ch[1], sizeof(double) * static_cast<size_t>(n));
  }
  ProcJetcomp::Engines& e = *ProcJetcomp::engines(s);
  e.at(0)->get()->pcomp(ch, ch, n, 2, 0, 0, 3, 1);
  e.at(1)->get()->pcomp(ch, ch, n, 3, 1, 1, 2, 1);
  return 0;
}

// Linked: one engine, both channels get the same gain.
int32_t linkedBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  // The detector pair is 2 and 3 with a sidechain, else the input pair itself; no copy is made
  // because one call handles both channels.
  const int32_t a = s.sidechain ? 2 : 0;
  ProcJetcomp::engines(s)->at(0)->get()->pcomp(ch, ch, n, a, 0, 0, a + 1, 2);
  return 0;
}

}  // namespace

CoreXset ProcJetcomp::settings(const CoreMstb& s, uint32_t doc) {
  std::string text;
  if (s.docs.count() > doc) {
    const CoreVect<uint8_t>& d = *s.docs.at(doc);
    if (d.count() > 0) {
      const char* b = reinterpret_cast<const char*>(d.at(0));
      // The bytes need no terminator, as strnlen stops at the first zero or at the stored length.
      // A missing or empty document leaves the text empty.
      text.assign(b, strnlen(b, d.count()));
    }
  }
  return CoreXset(CoreStrg(text.c_str()), CoreStrg("CONTENT"));
}

CoreOvsm* ProcJetcomp::oversampler(CoreMstb& s, OvsmSetup o, int32_t* latency, uint32_t kernel) {
  o.rate = s.rate;
  // A caller in sub-block mode may have frames 1 and a longer wlen; with 1 and 256 the oversampler
  // is set up for 256.
  o.frames = std::max(s.frames, s.wlen);
  o.factor = std::max(1, ProcConst::integer(s, 2));
  o.context = &s;
  o.stage1 = ProcConst::integer(s, 11);
  o.stage2 = ProcConst::integer(s, 12);
  o.stage3 = ProcConst::integer(s, 13);
  o.firstFlag = ProcConst::flag(s, 16);
  o.secondFlag = !s.subblk && ProcConst::flag(s, 15);
  const CoreVect<double>& w = *s.waves.at(kernel);
  CoreOvsm* ovsm = o.build(s.pool, w.count() ? w.at(0) : nullptr, static_cast<int32_t>(w.count()), latency);
  s.priv0 = ovsm;
  return ovsm;
}

int32_t ProcJetcomp::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  s.pscal[kJetOutputsOn] = ProcConst::flag(s, 9) ? 1 : 0;
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const bool linked = ProcConst::flag(s, 5);
  OvsmSetup o;
  o.inputs = s.sidechain ? 4 : 2;
  o.callback = linked ? &linkedBlock : &dualBlock;
  o.outputs = 2;
  o.minimum = 4;
  int32_t los = 0;
  if (oversampler(s, o, &los) == nullptr) return -1;
  const int32_t L = s.subblk ? 0 : std::max(0, ProcConst::integer(s, 8));
  try {
    const CoreXset v = settings(s);
    CoreStrg output = key(v, "OUTPUT");
    if (output == CoreStrg("NULL")) output = CoreStrg("0;");
    // c holds pointers into w, so w must stay alive until both confg calls are done.
    Weights w;
    CoreDynx::Comp c;
    compKeys(v, s.rate * f, w, c);
    c.text[25] = output;
    for (int k : {27, 29, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46}) c.text[k] = CoreStrg("NULL");
    // The engines run at the oversampled rate: 32 host samples at factor 4 become 128 here, while
    // the returned latency counts 32.
    c.lookahead = L * f;
    c.order = ProcConst::integer(s, 3);
    c.chmix = ProcConst::flag(s, 4);
    c.delaych = linked ? 2 : 1;
    c.meterinv = ProcConst::flag(s, 21);
    c.rms = ProcConst::flag(s, 24);
    c.tscale = ProcConst::flag(s, 25);
    c.hold = ProcConst::flag(s, 26);
    c.holdsec = ProcConst::val(s, 27);
    auto* list = new Engines(2);
    // Stored while its handles are still empty, so release can free the list if creating or
    // configuring an engine throws. Both engines are made even when linked, though linkedBlock
    // runs only the first.
    s.priv1 = list;
    for (uint32_t i = 0; i < 2; ++i) {
      *list->at(i) = CoreHndl<CoreDynx>(new CoreDynx(s.pool));
      list->at(i)->get()->confg(c);
    }
  } catch (const CoreAnsx&) {
    release(state, nullptr);  // an unreadable parameter document fails the preparation
    return -1;
  } catch (...) {
    release(state, nullptr);
    throw;
  }
  // For 64 frames, 32 look-ahead samples and 10 from the oversampler this gives 64 + 32 + 10 - 1 =
  // 105.
  return s.frames + L + los - 1;
}

void ProcJetcomp::compKeys(const CoreXset& v, double rate, Weights& w, CoreDynx::Comp& c) {
  numlist(key(v, "ATTACKWEIGHT"), w.attack);
  numlist(key(v, "RELEASEWEIGHT"), w.release);
  numlist(key(v, "ENVELOPEWEIGHT"), w.envelope);
  c.rate = rate;
  c.aweights = &w.attack;
  c.rweights = &w.release;
  c.eweights = &w.envelope;
  static constexpr struct {
    int slot;
    const char* key;
  } kKeys[] = {{0, "THRESHOLD"},   {1, "RATIO"},      {2, "ATTACK"},           {3, "RELEASE"},
               {6, "MAKEUP"},      {7, "MIX"},        {8, "HPF"},              {9, "LOOKAHEAD"},
               {10, "LISTENING"},  {32, "HOLDATTACK"}, {33, "HOLDATTACKFACTOR"}, {34, "HOLDRELEASE"},
               {35, "HOLDRELEASEFACTOR"}};
  for (const auto& k : kKeys) c.text[k.slot] = key(v, k.key);
}

// Also works on a partly built state, which init's error paths rely on: deleting null does
// nothing.
void ProcJetcomp::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreOvsm*>(s.priv0);
  delete engines(s);  // each engine is cleared when its last handle goes
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcJetcomp::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  Engines* e = engines(s);
  if (e == nullptr || s.params.count() < 22) return;
  const double* p = s.params.at(0);
  // The engine takes threshold and ratio before attack and release, and makeup before mix, unlike
  // the parameter numbering. p[21] is the highest index read, hence the check for 22.
  const double c[14] = {p[2], p[3], p[0], p[1], p[6], p[4], p[5], p[7], p[8], p[9], p[18], p[19], p[20], p[21]};
  for (uint32_t i = 0; i < e->count(); ++i) e->at(i)->get()->updcp(c);
}

bool ProcJetcomp::outputs(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Engines* e = engines(s);
  if (!s.pscal[kJetOutputsOn] || e == nullptr || s.outs.count() < 2) return false;
  for (uint32_t i = 0; i < 2 && i < e->count(); ++i) {
    CoreDynx& d = *e->at(i)->get();
    // Restarting at 1.0 makes each reading cover the time since the previous one. A minimum of
    // 0.25 is published as 0.25, or as 0.75 with meter inversion.
    const double g = d.mingain;
    d.mingain = 1.0;
    *s.outs.at(i) = d.meterinv ? 1.0 - g : g;
  }
  return true;
}

void ProcJetcomp::process(void* state, void* channels, int32_t frames, const CoreMdef* def) {
  OvsmSetup::process(state, channels, frames, def);
}

CoreHndl<CoreMdef> ProcJetcomp::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "jetcomp") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(
      new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process));
}
