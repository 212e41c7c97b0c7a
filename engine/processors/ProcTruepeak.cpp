#include "engine/processors/ProcTruepeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/blocks/CoreTplm.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "kernels/TvExBr00/TvExBr00.h"
#include "kernels/TvTrBr00/TvTrBr00.h"

namespace {

// What priv0 holds, so that one release frees it.
enum Kind : int32_t { kOutsideOvs, kOwnOvs, kNone, kEngine };

// Peak margins over the largest oversampled magnitude of a group.
constexpr double kOutsideMargin = 1.035142037014609;  // about +0.3 dB
constexpr double kOwnMargin = 1.0561491113561376;     // about +0.47 dB
// The look-ahead of "basictruepeakfirz" outside sub-block mode, samples.
constexpr int32_t kTpzLookahead = 200;
constexpr double kWeights[CoreTplm::kStages] = {1.0, 0.3, 0.3};

// The processor's own record in priv2.
struct Rec {
  Kind kind = kNone;
  int32_t factor = 1;
  double margin = 1.0;
  bool aligned = false;  // peak values pass through the state block's delay set
  // Peak callback position, restarted by every process call: the channel
  // table peak values go to, and per channel the output index, the count in
  // the current group and its running maximum.
  double** table = nullptr;
  int32_t index[2] = {};
  int32_t count[2] = {};
  double most[2] = {};
  double mix = 1.0;
  bool mixOn = false;
};

Rec* rec(const CoreMstb& s) { return static_cast<Rec*>(s.priv2); }

Rec& makeRec(CoreMstb& s, Kind kind) {
  auto* r = new Rec;
  r->kind = kind;
  s.priv2 = r;
  return *r;
}

int32_t framesOf(CoreMstb& s) { return s.frames = std::max(1, ProcConst::integer(s, 1)); }
int32_t factorOf(const CoreMstb& s) { return std::max(1, ProcConst::integer(s, 2)); }

// The frames, and the record of a peak estimate with the factor and margin.
Rec& peakRec(CoreMstb& s, Kind kind, double margin) {
  framesOf(s);
  Rec& r = makeRec(s, kind);
  r.factor = factorOf(s);
  r.margin = margin;
  return r;
}

// The gather delay an instance adds outside the processor's own sub-blocks.
int32_t gatherDelay(const CoreMstb& s) { return s.subblk_on ? 0 : s.frames - 1; }

// -1..1, a NaN giving 1.
double clampUnit(double x) { return x < -1.0 ? -1.0 : (x <= 1.0 ? x : 1.0); }

void clampChannels(double** ch, int32_t first, int32_t last, int32_t n) {
  for (int32_t k = first; k <= last; ++k)
    for (int32_t i = 0; i < n; ++i) ch[k][i] = clampUnit(ch[k][i]);
}

void restartPeaks(Rec& r, double** table) {
  r.table = table;
  for (int k = 0; k < 2; ++k) {
    r.index[k] = 0;
    r.count[k] = 0;
    r.most[k] = 0.0;
  }
}

// The peak callback: every group of `factor` oversampled samples of channels
// 0 and 1 gives one base-rate peak value in channels 4 and 5 of the table
// the current process call works on. The position carries over between the
// callbacks of one call (the oversamplers call back per piece).
int32_t peakBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  Rec* r = rec(s);
  if (r == nullptr || r->table == nullptr) return 0;
  for (int k = 0; k < 2; ++k) {
    double* out = r->table[4 + k];
    const double* in = ch[k];
    int32_t j = r->index[k], c = r->count[k];
    double m = r->most[k];
    for (int32_t i = 0; i < n; ++i) {
      m = std::max(m, std::fabs(in[i]));
      c = (c + 1) % r->factor;
      if (c == 0) {
        double v = m * r->margin;
        if (r->aligned) v = s.dline->tick_(k, v);
        out[j++] = v;
        m = 0.0;
      }
    }
    r->index[k] = j;
    r->count[k] = c;
    r->most[k] = m;
  }
  return 0;
}

int32_t noBlock(void*, double**, int32_t) { return 0; }

// The own oversampler of "basictruepeakfirz" and "testtp" (peak callback,
// analysis only, the processor's stage settings) or "test" (up and down,
// nothing between, default stages); its latency at the base rate in
// *latency. Null when refused.
CoreOvsm* ownOvs(CoreMstb& s, bool peaks, int32_t* latency) {
  OvsmSetup o;
  if (peaks) {
    o.callback = &peakBlock;
    o.mixOff = true;
    return ProcJetcomp::oversampler(s, o, latency);
  }
  o.rate = s.rate;
  o.frames = s.frames;
  o.factor = factorOf(s);
  o.context = &s;
  o.firstFlag = ProcConst::flag(s, 16);
  o.callback = &noBlock;
  const CoreVect<double>& w = *s.waves.at(0);
  CoreOvsm* ovsm = o.build(s.pool, w.count() ? w.at(0) : nullptr, static_cast<int32_t>(w.count()), latency);
  s.priv0 = ovsm;
  return ovsm;
}

void setDline(CoreMstb& s, int32_t d) {
  if (s.dline == nullptr) return;
  s.dline->setdl(d);
  s.dline->clear();
}

CoreTplm* makeLimiter(CoreMstb& s, double releaseMs, int32_t lookahead) {
  auto* t = new CoreTplm(s.pool);
  s.priv1 = t;
  t->setup(s.rate, kWeights, 0.0, releaseMs, lookahead);
  return t;
}

}  // namespace

int32_t ProcTruepeak::initTp(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  Rec& r = peakRec(s, kOutsideOvs, kOutsideMargin);
  const int32_t f = r.factor;
  r.aligned = true;
  // The peak values are aligned with the dry channels through the delay set.
  if (s.dline == nullptr) return -1;
  extrbridge_hovri(&s.priv0, 2, s.frames, s.rate, f, &peakBlock, &s);
  if (s.priv0 == nullptr) return -1;
  // The outside oversampler's up path takes 3 samples; the delay set's 3 more
  // match the 6 of the dry channels.
  const int32_t d = f == 1 ? 0 : 6;
  setDline(s, d / 2);
  return gatherDelay(s) + d;
}

int32_t ProcTruepeak::initTpz(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  const int32_t f = peakRec(s, kOwnOvs, kOwnMargin).factor;
  if (s.dline == nullptr) return -1;
  int32_t lo = 0;
  CoreOvsm* o = ownOvs(s, true, &lo);
  if (o == nullptr) return -1;
  OvsmSetup::subblocks(s, *o, f > 1, ProcConst::integer(s, 11));
  const int32_t d = lo / 2;
  const int32_t a = s.subblk ? 0 : kTpzLookahead;
  makeLimiter(s, 200.0, a);
  setDline(s, d);
  return gatherDelay(s) + a + d;
}

int32_t ProcTruepeak::initTesttp(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  peakRec(s, kOwnOvs, kOwnMargin);
  int32_t lo = 0;
  if (ownOvs(s, true, &lo) == nullptr) return -1;
  setDline(s, lo / 2);
  // The output is the dry copy, which the instance delays by the oversampler's
  // latency.
  return gatherDelay(s) + lo;
}

int32_t ProcTruepeak::initCeiling(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  framesOf(s);
  makeRec(s, kNone);
  const double release = ProcConst::val(s, 7);
  const int32_t a = s.subblk ? 0 : ProcConst::integer(s, 8);
  // A negative release makes the envelope diverge; a negative look-ahead
  // has no meaning.
  if (!(release >= 0.0) || a < 0) return -1;
  makeLimiter(s, release, a);
  return gatherDelay(s) + a;
}

int32_t ProcTruepeak::initTest(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  framesOf(s);
  makeRec(s, kOwnOvs);
  int32_t lo = 0;
  if (ownOvs(s, false, &lo) == nullptr) return -1;
  return gatherDelay(s) + lo;
}

int32_t ProcTruepeak::initTerra(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.priv0 = nullptr;
  framesOf(s);
  Rec& r = makeRec(s, kEngine);
  r.mixOn = ProcConst::flag(s, 6);
  r.mix = 1.0;
  const int32_t h = s.block > 0 ? s.block : 1024;
  const CoreVect<uint8_t>& d = *s.docs.at(0);
  trrabridge_initi(&s.priv0, ProcConst::integer(s, 3), ProcConst::integer(s, 5) == 1 ? 1 : 0,
                   ProcConst::integer(s, 2), static_cast<double>(s.rate), static_cast<double>(ProcConst::integer(s, 4)),
                   std::max(s.frames, h), d.count() ? d.at(0) : nullptr, static_cast<int32_t>(d.count()), 0);
  if (s.priv0 == nullptr) return -1;
  int32_t lat = 0;
  trrabridge_getla(s.priv0, &lat);
  return gatherDelay(s) + std::max(lat, 0);
}

void ProcTruepeak::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Rec* r = rec(s);
  const Kind kind = r != nullptr ? r->kind : kNone;
  if (kind == kOutsideOvs) extrbridge_hovrf(s.priv0);
  if (kind == kOwnOvs) delete static_cast<CoreOvsm*>(s.priv0);
  if (kind == kEngine) trrabridge_freei(s.priv0);
  delete static_cast<CoreTplm*>(s.priv1);
  delete r;
  s.priv0 = s.priv1 = s.priv2 = nullptr;
}

void ProcTruepeak::updateTerra(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  if (Rec* r = rec(s); r != nullptr && s.params.count() > 0) r->mix = *s.params.at(0);
}

void ProcTruepeak::processTp(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  Rec* r = rec(s);
  if (ch == nullptr || frames < 1 || r == nullptr || s.priv0 == nullptr) return;
  clampChannels(ch, 0, 3, frames);
  if (r->factor <= 1) return;
  restartPeaks(*r, ch);
  extrbridge_hovrp(s.priv0, ch, frames);
  r->table = nullptr;
  for (int k = 0; k < 2; ++k) {
    double* out = ch[k];
    const double* dry = ch[k + 2];
    const double* peak = ch[k + 4];
    for (int32_t i = 0; i < frames; ++i) out[i] = peak[i] > 1.0 ? dry[i] / peak[i] : dry[i];
  }
}

void ProcTruepeak::processTpz(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  Rec* r = rec(s);
  auto* o = static_cast<CoreOvsm*>(s.priv0);
  auto* t = static_cast<CoreTplm*>(s.priv1);
  if (ch == nullptr || frames < 1 || r == nullptr || o == nullptr || t == nullptr) return;
  for (int k = 0; k < 2; ++k) {
    double* x = ch[k];
    double* dry = ch[k + 2];
    for (int32_t i = 0; i < frames; ++i) {
      x[i] = clampUnit(x[i]);
      dry[i] = s.dline->tick_(k, x[i]);
    }
  }
  restartPeaks(*r, ch);
  o->procs(ch, frames);
  r->table = nullptr;
  t->procs(ch, ch, frames, 4, 2);
}

void ProcTruepeak::processTesttp(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  Rec* r = rec(s);
  auto* o = static_cast<CoreOvsm*>(s.priv0);
  if (ch == nullptr || frames < 1 || r == nullptr || o == nullptr) return;
  clampChannels(ch, 0, 3, frames);
  restartPeaks(*r, ch);
  o->procs(ch, frames);
  r->table = nullptr;
  std::memcpy(ch[0], ch[2], sizeof(double) * static_cast<size_t>(frames));
  std::memcpy(ch[1], ch[3], sizeof(double) * static_cast<size_t>(frames));
}

void ProcTruepeak::processCeiling(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto** ch = static_cast<double**>(channels);
  auto* t = static_cast<CoreTplm*>(CoreMstb::of(state).priv1);
  if (ch == nullptr || frames < 1 || t == nullptr) return;
  t->procs(ch, ch, frames, 0, 0);
}

void ProcTruepeak::processTerra(void* state, void* channels, int32_t frames, const CoreMdef* def) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  Rec* r = rec(s);
  if (ch == nullptr || frames < 1 || r == nullptr || s.priv0 == nullptr) return;
  trrabridge_prcss(s.priv0, ch, frames, def);
  if (!r->mixOn) return;
  const double m = r->mix;
  for (int k = 0; k < 2; ++k)
    for (int32_t i = 0; i < frames; ++i) ch[k][i] = (1.0 - m) * ch[k + 2][i] + m * ch[k][i];
}

namespace {
void tpNoUpdate(void*, const CoreMdef*, double, int32_t) {}
bool tpNoOutputs(void*, const CoreMdef*) { return false; }
}  // namespace

CoreHndl<CoreMdef> ProcTruepeak::def(const char* name) {
  struct Row {
    const char* name;
    CoreMdef::Init init;
    CoreMdef::Update update;
    CoreMdef::Process process;
  };
  static const Row kRows[] = {
      {"basictruepeak", &initTp, &tpNoUpdate, &processTp},
      {"basictruepeakfirz", &initTpz, &tpNoUpdate, &processTpz},
      {"testtp", &initTesttp, &tpNoUpdate, &processTesttp},
      {"ceilingl", &initCeiling, &tpNoUpdate, &processCeiling},
      {"test", &initTest, &tpNoUpdate, &OvsmSetup::process},
      {"basicterra", &initTerra, &updateTerra, &processTerra},
  };
  const char* n = name != nullptr ? name : "";
  for (const Row& r : kRows) {
    if (std::strcmp(n, r.name) == 0)
      return CoreHndl<CoreMdef>(
          new CoreMdef(CoreStrg(n), CoreStrg(n), r.init, &release, r.update, &tpNoOutputs, r.process));
  }
  return CoreHndl<CoreMdef>();
}
