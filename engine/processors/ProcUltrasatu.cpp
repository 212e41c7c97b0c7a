/*
 * Runs a chain of curve-driven gain stages inside an oversampler, with one filter pass before it
 * and one after. Building goes in a fixed order: band chain, oversampler, stage bank; each lands
 * in the state block, where the oversampler's callback finds the bank again through its context
 * pointer. Processing therefore only calls the chain, the oversampler and the chain once more, and
 * the stages run from within the middle call. Updates hand one reordered parameter array to the
 * engines and rebuild nothing.
 */
#include "engine/processors/ProcUltrasatu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/blocks/CoreDynx.h"
#include "engine/blocks/CoreUsat.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcGuard.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/ListUtil.h"

namespace {

// One stage's engine for one channel and the half-wave it acts on.
struct Cell {
  CoreHndl<CoreDynx> engine;
  int32_t type = 0;
  uint8_t positive = 1;
};

// The stages, two cells each (channel 0, channel 1).
struct CoreSatb {
  CoreHndl<CorePool> pool;
  int32_t channels = 2;
  int32_t rate = 0;
  int32_t count = 0;
  CoreVect<Cell> cells;  // stage * 2 + channel

  void setup(int32_t r, int32_t n) {
    rate = r;
    count = std::max(0, n);
    cells.resize(static_cast<uint32_t>(count) * 2);
  }
  // Cells lie stage by stage, so stage 3, channel 1 is entry 7; both indices must be in range.
  Cell& cell(int32_t s, int32_t c) noexcept { return *cells.at(static_cast<uint32_t>(s * 2 + c)); }

  // Fills one cell from one stage document. The rate passed in is the oversampled one, because the
  // engine runs inside the oversampler.
  void confg(int32_t s, int32_t c, int32_t erate, const CoreXset& v, const CurveKeys& curves) {
    Cell& cl = cell(s, c);
    // The engine setup below receives the addresses of these three lists, so they must live until
    // its confg call has returned.
    CoreVect<double> aw, rw, ew;
    numlist(CoreStrg("1;"), aw);
    numlist(CoreStrg("1;"), rw);
    numlist(CoreStrg("1;"), ew);
    cl.type = static_cast<int32_t>(std::strtol(v.gets(CoreStrg("TYPE")).text(), nullptr, 10));
    // Types 1 and 3 take the negative half; 0, 2 and other numbers take the positive one. A TYPE
    // text without leading digits reads as 0.
    cl.positive = cl.type == 1 || cl.type == 3 ? 0 : 1;
    CoreDynx::Comp k;
    k.rate = erate;
    k.aweights = &aw;
    k.rweights = &rw;
    k.eweights = &ew;
    // Slots that neither loop below fills keep this marker text.
    for (CoreStrg& t : k.text) t = CoreStrg("NULL");
    static constexpr struct {
      int32_t slot;
      const char* key;
    } kKeys[] = {{0, "THRESHOLD"}, {1, "RATIO"}, {2, "ATTACK"}, {3, "RELEASE"},
                 {6, "MAKEUP"},    {7, "MIX"},   {10, "LISTENING"}};
    for (const auto& key : kKeys) k.text[key.slot] = v.gets(CoreStrg(key.key));
    for (int32_t slot : {8, 9, 25}) k.text[slot] = CoreStrg("0;");
    k.delaych = 2;
    k.nodet = cl.type == 2 || cl.type == 3;
    cl.engine = CoreHndl<CoreDynx>(new CoreDynx(pool));
    cl.engine->confg(k);
    curves.setcv(*cl.engine, CoreDynx::Scope(), 0);
  }

  void updte(const double* c) {
    for (int32_t s = 0; s < count; ++s)
      for (int32_t ch = 0; ch < 2; ++ch) cell(s, ch).engine->updst(c);
  }
};

CoreSatb* satBank(const CoreMstb& s) { return static_cast<CoreSatb*>(s.priv1); }
CoreUsat* chain(const CoreMstb& s) { return static_cast<CoreUsat*>(s.priv2); }

// The stages on the oversampled channels; without an external side-chain
// every stage measures the copy of the first stage's input.
int32_t stages(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  CoreSatb* b = satBank(s);
  // The bank is created after the oversampler, so a block arriving before that passes unchanged.
  if (b == nullptr) return 0;
  if (!s.sidechain) {
    // satBuild sets only two inputs without a side-chain, but channels 2 and 3 are written here,
    // hence its minimum of 4.
    std::memcpy(ch[2], ch[0], sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ch[3], ch[1], sizeof(double) * static_cast<size_t>(n));
  }
  for (int32_t k = 0; k < b->count; ++k)
    for (int32_t c = 0; c < 2; ++c) {
      Cell& cl = b->cell(k, c);
      // Input and output are the same channel, so a stage receives what the previous one left,
      // while its level comes from channel c + 2.
      cl.engine->psatu(ch, ch, n, c + 2, c, c, cl.positive);
    }
  return 0;
}

// Deleting null does nothing and the pointers are cleared, so this works on a partly built block
// and can run twice.
void satDrop(CoreMstb& s) {
  delete static_cast<CoreOvsm*>(s.priv0);
  delete satBank(s);  // each engine is cleared and deleted with its last handle
  delete chain(s);
  s.priv0 = s.priv1 = s.priv2 = nullptr;
}

// Returns the total delay or -1. With frames 32, filter delay 0 and oversampler delay 10 the
// result is 10 + 31 = 41, or 10 with own sub-blocks.
int32_t satBuild(CoreMstb& s) {
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const int32_t nst = std::max(0, ProcConst::integer(s, 3));
  const int32_t banddoc = ProcConst::integer(s, 18);
  if (nst > ProcUltrasatu::kDocs || banddoc > ProcUltrasatu::kDocs) return -1;
  const int32_t alt = ProcConst::integer(s, 17);
  s.subblk_on = 0;
  // With CONST17 at 64, a block that allows sub-blocks keeps its frames and works in 64s;
  // otherwise frames itself becomes 64.
  if (alt > 0) {
    if (s.subblk)
      s.subblk_on = 1;
    else
      s.frames = alt;
    s.wlen = alt;
  } else {
    s.wlen = s.frames;
  }

  auto* c = new CoreUsat(s.pool);
  s.priv2 = c;
  int32_t sum = c->emphs(s.rate, ProcConst::val(s, 4), ProcConst::val(s, 6), ProcConst::val(s, 5));
  if (banddoc >= 1) {
    const CoreXset v = ProcJetcomp::settings(s, static_cast<uint32_t>(banddoc - 1));
    auto key = [&](const char* k) { return v.gets(CoreStrg(k)); };
    sum += c->confg(s.rate, key("TYPE"), key("FREQUENCY"), key("Q"), key("GAIN"));
  }

  OvsmSetup o;
  o.inputs = s.sidechain ? 4 : 2;
  o.callback = &stages;
  o.outputs = 2;
  o.minimum = 4;
  int32_t lo = 0;
  // The helper has to leave the engine in priv0, since process and satDrop take it from there and
  // nothing here stores it.
  CoreOvsm* ovsm = ProcJetcomp::oversampler(s, o, &lo);
  if (ovsm == nullptr) return -1;
  OvsmSetup::subblocks(s, *ovsm, f > 1, ProcConst::integer(s, 11));
  if (!s.subblk_on) s.wlen = s.frames;

  auto* b = new CoreSatb();
  s.priv1 = b;
  b->pool = s.pool;
  b->setup(s.rate, nst);
  for (int32_t k = 0; k < nst; ++k) {
    const CoreXset v = ProcJetcomp::settings(s, static_cast<uint32_t>(k));
    const CurveKeys curves(v);
    for (int32_t ch = 0; ch < 2; ++ch) b->confg(k, ch, s.rate * f, v, curves);
  }
  // The measured delay: the oversampler's, and the instance's gathering of
  // frames - 1 samples unless the processor runs its own sub-blocks.
  return sum + lo + (s.subblk_on ? 0 : s.frames - 1);
}

}  // namespace

int32_t ProcUltrasatu::init(void* state) {
  return ProcGuard::init(CoreMstb::of(state), &satBuild, &satDrop);
}

void ProcUltrasatu::release(void* state, const CoreMdef*) { satDrop(CoreMstb::of(state)); }

void ProcUltrasatu::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreSatb* b = satBank(s);
  // Indices up to 7 are read below, so fewer than eight parameters leave the engines as they are.
  if (b == nullptr || s.params.count() < 8) return;
  const double* p = s.params.at(0);
  // Reordered for the engines: threshold, ratio, attack, release, makeup, mix, listening.
  // Parameter 5 is not used.
  const double c[7] = {p[2], p[3], p[0], p[1], p[6], p[7], p[4]};
  b->updte(c);
}

bool ProcUltrasatu::outputs(void*, const CoreMdef*) { return false; }

void ProcUltrasatu::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  auto* o = static_cast<CoreOvsm*>(s.priv0);
  // The chain is built before the oversampler, so a set priv0 means that the chain exists too.
  if (o == nullptr || ch == nullptr || frames < 1) return;
  chain(s)->procs(0, ch, ch, frames);
  o->procs(ch, frames);
  chain(s)->procs(1, ch, ch, frames);
}

CoreHndl<CoreMdef> ProcUltrasatu::def(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "simpleultrasatu") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &init, &release, &update, &outputs, &process));
}
