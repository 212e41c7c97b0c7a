#include "engine/processors/ProcJetrawddyneq.h"

#include <algorithm>
#include <cstring>

#include "engine/blocks/CoreDynx.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CurveKeys.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcJetdyneq.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"

namespace {

CoreMstb& st(void* state) { return *static_cast<CoreMstb*>(state); }

// Processor-owned bytes, as "jetdyneq" reads them.
constexpr int kOutputsOn = 0;
constexpr int kChannels = 1;
constexpr int kListenThru = 2;

int32_t oneBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = st(context);
  ProcJetdyneq::engine(s)->pclip(ch, ch, n, 0, 1, s.sidechain ? 2 : 1, 1);
  return 0;
}
int32_t twoBlock(void* context, double** ch, int32_t n) {
  ProcJetdyneq::engine(st(context))->pclip(ch, ch, n, 0, 2, 2, 2);
  return 0;
}
int32_t swappedBlock(void* context, double** ch, int32_t n) {
  ProcJetdyneq::engine(st(context))->pclip(ch, ch, n, 2, 0, 2, 2);
  return 0;
}

}  // namespace

int32_t ProcJetrawddyneq::init(void* state) {
  CoreMstb& s = st(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  s.pscal[kOutputsOn] = ProcConst::flag(s, 9) ? 1 : 0;
  const bool two = ProcConst::flag(s, 6);
  s.pscal[kChannels] = two ? 2 : 1;
  s.pscal[kListenThru] = 0;
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  OvsmSetup o;
  o.inputs = two ? 4 : (s.sidechain ? 3 : 2);
  o.callback = !two ? &oneBlock : (ProcConst::flag(s, 17) ? &swappedBlock : &twoBlock);
  o.outputs = two ? 2 : 1;
  int32_t los = 0;
  CoreOvsm* ovsm = ProcJetcomp::oversampler(s, o, &los);
  if (ovsm == nullptr) return -1;
  const int32_t sub = ProcConst::integer(s, 11);
  if (s.subblk && f > 1 && sub >= 1) {
    s.subblk_on = 1;
    ovsm->rsize(sub);
    s.wlen = sub;
  } else {
    s.subblk_on = 0;
  }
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
                 {35, "HOLDRELEASEFACTOR"}, {8, "HPF"},      {51, "LPF"},        {52, "BANDF"}};
    for (const auto& k : kKeys) c.text[k.slot] = v.gets(CoreStrg(k.key));
    c.lookahead = L * f;
    c.listenthru = ProcConst::flag(s, 5);
    c.delaych = two ? 6 : 3;
    c.meterconst = ProcConst::val(s, 10);
    c.meterinv = ProcConst::flag(s, 21);
    c.rms = ProcConst::flag(s, 24);
    c.tscale = ProcConst::flag(s, 25);
    c.hold = ProcConst::flag(s, 26);
    c.holdsec = ProcConst::val(s, 27);
    c.band = ProcConst::flag(s, 28);
    c.order = ProcConst::integer(s, 28);
    auto* e = new CoreDynx(s.pool);
    s.priv1 = e;
    e->cfdeq(c);
    CurveKeys(v).setcv(*e, CoreDynx::Scope(), 0);
    CoreList<nmtext> map;
    CurveKeys::treeMap(v, map);
    CurveKeys::trees(*e, 0, map, ProcConst::val(s, 7));
  } catch (const CoreAnsx&) {
    ProcJetdyneq::release(state, nullptr);  // an unreadable parameter document fails the preparation
    return -1;
  } catch (...) {
    ProcJetdyneq::release(state, nullptr);
    throw;
  }
  // In its own sub-blocks the instance adds no gathering delay.
  return (s.subblk_on ? 0 : s.frames - 1) + L + los;
}

void ProcJetrawddyneq::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = st(state);
  CoreDynx* e = ProcJetdyneq::engine(s);
  if (e == nullptr || s.params.count() < 25) return;
  const double* p = s.params.at(0);
  const double c[17] = {p[2], p[3], p[0], p[1], p[4], p[5], p[6], p[7], p[8], p[9], p[18], p[19], p[20], p[21],
                        p[22], p[23], p[24]};
  e->upddq(c);
  e->mrpcv(p[3]);
  e->updbd(0, p[0], p[1], p[10], p[11], p[22], p[23]);
  s.pscal[kListenThru] = e->listenthru && e->listen == 100 ? 1 : 0;
}

CoreHndl<CoreMdef> ProcJetrawddyneq::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "jetrawddyneq") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &ProcJetdyneq::release, &update,
                                         &ProcJetdyneq::outputs, &ProcJetdyneq::process));
}
