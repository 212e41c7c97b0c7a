/*
 * Sets up one dynamics engine inside an oversampler and turns the engine's running peaks into two
 * meter values. prepare does the whole setup; init calls it in its plain form, while the raw form
 * picks the other engine loop and also reads band filters, gain curves and curve trees. The block
 * callbacks receive only the state block and fetch the engine through it. Bytes in pscal carry the
 * outputs switch, channel count and listen-through state to outputs and process.
 */
#include "engine/processors/ProcJetdyneq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"

namespace {

// Processor-owned bytes.
constexpr int kDyneqOutputsOn = 0;
constexpr int kDyneqChannels = 1;
constexpr int kDyneqListenThru = 2;

// Block callbacks of the oversampler: one channel (with or without the
// side-chain), two channels, two channels with the side-chain pair first.
// Loop is the engine's plain or band-filtered dynamic-equaliser loop.
using Loop = void (CoreDynx::*)(double* const*, double* const*, int32_t, int32_t, int32_t, int32_t, int32_t);
// The side channel is 2 with a sidechain and 1 without, matching the 3 or 2 inputs that prepare
// asks for.
template <Loop L>
int32_t oneBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  (ProcJetdyneq::engine(s)->*L)(ch, ch, n, 0, 1, s.sidechain ? 2 : 1, 1);
  return 0;
}
template <Loop L>
int32_t twoBlock(void* context, double** ch, int32_t n) {
  (ProcJetdyneq::engine(CoreMstb::of(context))->*L)(ch, ch, n, 0, 2, 2, 2);
  return 0;
}
template <Loop L>
int32_t swappedBlock(void* context, double** ch, int32_t n) {
  (ProcJetdyneq::engine(CoreMstb::of(context))->*L)(ch, ch, n, 2, 0, 2, 2);
  return 0;
}
template <Loop L>
CoreOvsm::Callback blockFor(bool two, bool swapped) {
  // The swapped order counts only for two channels; with one, CONST17 has no effect.
  return !two ? &oneBlock<L> : (swapped ? &swappedBlock<L> : &twoBlock<L>);
}

}  // namespace

int32_t ProcJetdyneq::init(void* state) { return prepare(state, false); }

// Returns the latency in host samples, or -1 when the oversampler is refused or the document
// cannot be read. With 64 frames, 16 look-ahead samples and 10 from the oversampler it is 63 + 16
// + 10 = 89.
int32_t ProcJetdyneq::prepare(void* state, bool raw) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  s.pscal[kDyneqOutputsOn] = ProcConst::flag(s, 9) ? 1 : 0;
  const bool two = ProcConst::flag(s, 6);
  s.pscal[kDyneqChannels] = two ? 2 : 1;
  // Cleared so that process makes no listen-through copy until an update has asked for it.
  s.pscal[kDyneqListenThru] = 0;
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  OvsmSetup o;
  o.inputs = two ? 4 : (s.sidechain ? 3 : 2);
  o.callback = raw ? blockFor<&CoreDynx::pclip>(two, ProcConst::flag(s, 17))
                   : blockFor<&CoreDynx::pjcmp>(two, ProcConst::flag(s, 17));
  o.outputs = two ? 2 : 1;
  int32_t los = 0;
  CoreOvsm* ovsm = ProcJetcomp::oversampler(s, o, &los);
  if (ovsm == nullptr) return -1;
  // Own sub-blocks of CONST11 frames when oversampling in sub-block mode (a
  // length below 1 leaves the fixed frames).
  OvsmSetup::subblocks(s, *ovsm, f > 1, ProcConst::integer(s, 11));
  const int32_t L = s.subblk ? 0 : std::max(0, ProcConst::integer(s, 8));
  try {
    const CoreXset v = ProcJetcomp::settings(s);
    CoreVect<double> ew;
    numlist(v.gets(CoreStrg("ENVELOPEWEIGHT")), ew);
    CoreDynx::Deq c;
    c.rate = s.rate * f;
    c.eweights = &ew;
    static constexpr struct {
      int slot;
      const char* key;
    } kKeys[] = {{0, "THRESHOLD"},     {1, "RATIO"},         {2, "ATTACK"},      {3, "RELEASE"},
                 {11, "SENSITIVITY"},  {12, "INTSIDECHAIN"}, {13, "EXTSIDECHAIN"}, {9, "LOOKAHEAD"},
                 {10, "LISTENING"},    {32, "HOLDATTACK"},   {33, "HOLDATTACKFACTOR"}, {34, "HOLDRELEASE"},
                 {35, "HOLDRELEASEFACTOR"}};
    for (const auto& k : kKeys) c.text[k.slot] = v.gets(CoreStrg(k.key));
    // The band filters: read by the raw equaliser, off ("0") in the plain one.
    static constexpr struct {
      int slot;
      const char* key;
    } kBands[] = {{8, "HPF"}, {51, "LPF"}, {52, "BANDF"}};
    for (const auto& k : kBands) c.text[k.slot] = raw ? v.gets(CoreStrg(k.key)) : CoreStrg("0");
    c.lookahead = L * f;
    c.listenthru = ProcConst::flag(s, 5);
    c.delaych = two ? 6 : 3;
    c.meterconst = ProcConst::val(s, 10);
    c.meterinv = ProcConst::flag(s, 21);
    c.rms = ProcConst::flag(s, 24);
    c.tscale = ProcConst::flag(s, 25);
    c.hold = ProcConst::flag(s, 26);
    c.holdsec = ProcConst::val(s, 27);
    if (raw) {
      // CONST28 is both switch and order: 2 turns the band on with order 2, while 0.5 truncates to
      // 0 and leaves it off.
      c.band = ProcConst::flag(s, 28);
      c.order = ProcConst::integer(s, 28);
    }
    auto* e = new CoreDynx(s.pool);
    // Set before cfdeq, so that the handlers below free the engine if configuration or curve
    // loading throws.
    s.priv1 = e;
    e->cfdeq(c);
    if (raw) {  // the gain curves and the band's curve trees
      CurveKeys(v).setcv(*e, CoreDynx::Scope(), 0);
      CoreList<nmtext> map;
      CurveKeys::treeMap(v, map);
      CurveKeys::trees(*e, 0, map, ProcConst::val(s, 7));
    }
  } catch (const CoreAnsx&) {
    release(state, nullptr);  // an unreadable parameter document fails the preparation
    return -1;
  } catch (...) {
    release(state, nullptr);
    throw;
  }
  // In its own sub-blocks the instance adds no gathering delay.
  return (s.subblk_on ? 0 : s.frames - 1) + L + los;
}

void ProcJetdyneq::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreOvsm*>(s.priv0);
  delete engine(s);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcJetdyneq::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreDynx* e = engine(s);
  if (e == nullptr || s.params.count() < 22) return;
  const double* p = s.params.at(0);
  // p[21] is the highest index read, hence the check for 22. The last three entries have no
  // parameter behind them and stay 0.
  const double c[17] = {p[2], p[3], p[0], p[1], p[4], p[5], p[6], p[7], p[8], p[9], p[18], p[19], p[20], p[21], 0, 0, 0};
  e->upddq(c);
  // Evaluated after upddq so that it follows the engine's updated state; process reads the byte at
  // its next call.
  s.pscal[kDyneqListenThru] = e->listenthru && e->listen == 100 ? 1 : 0;
}

// Raises 1 - a to the power b by way of decibels, except that b = 0 returns a unchanged. With a =
// 0.5 and b = 2, c is about -6.02, x about -0.602 and the result 0.25.
double ProcJetdyneq::meterOut(double a, double b) {
  if (b == 0.0) return a;
  const double r = 1.0 - a;
  // When a is 1 or more there is no positive r to take a logarithm of, so the floor of -192.64 dB
  // is used; a NaN ends there too.
  const double c = std::isnormal(r) && r > 0.0 ? std::max(-192.64, 20.0 * std::log10(r)) : -192.64;
  double x = 0.05 * b * c;
  if (!std::isnormal(x)) x = 0.0;  // zero or denormal
  return std::pow(10.0, x);
}

bool ProcJetdyneq::outputs(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  CoreDynx* e = engine(s);
  if (!s.pscal[kDyneqOutputsOn] || e == nullptr || s.outs.count() < 2) return false;
  const double a = e->meterinv ? 1.0 - e->amount : e->amount;
  *s.outs.at(0) = meterOut(a, e->meterexp);
  *s.outs.at(1) = e->detpeak;
  // Reset only after both values are published, so the next reading starts afresh; the early
  // return above leaves them alone.
  e->detpeak = 0.0;
  e->amount = 0.0;
  return true;
}

void ProcJetdyneq::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  if (ch == nullptr || frames < 1 || s.priv0 == nullptr) return;
  // Has to come before procs, which then works on the copied channel. The channel table needs a
  // fourth entry here, even in one-channel mode.
  if (s.pscal[kDyneqListenThru]) std::memcpy(ch[0], ch[3], sizeof(double) * static_cast<size_t>(frames));
  static_cast<CoreOvsm*>(s.priv0)->procs(ch, frames);
  // The oversampler was set up with one output in this mode, so channel 1 is cleared rather than
  // left with its earlier contents.
  if (s.pscal[kDyneqChannels] == 1) std::memset(ch[1], 0, sizeof(double) * static_cast<size_t>(frames));
}

CoreHndl<CoreMdef> ProcJetdyneq::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "jetdyneq") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(
      new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process));
}
