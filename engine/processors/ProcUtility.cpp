/*
 * Implements six processors behind one name table: two wrappers around an engine, a host for a
 * loaded module, a constant offset, a step controller and a quantizer. An init reads numbered
 * constants, stores its object in the state block and returns a delay or -1; update turns
 * parameters into settings, process works in place, and release deletes the object. The wrappers
 * keep their engine in priv1 and the small records sit in priv0, while the module host uses all
 * three pointers. Its audio path runs from the process call through the oversampler into a
 * callback that calls the module.
 */
#include "engine/processors/ProcUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/blocks/CoreItdl.h"
#include "engine/blocks/CorePanb.h"
#include "engine/documents/CoreXset.h"
#include "engine/dsp/CoreDthr.h"
#include "engine/dsp/CoreMsbl.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

constexpr double kDbToLog = 0.1151292546497;  // ln(10) / 20
// Upper limit for the channel count in initDither: 6 is accepted, 7 makes init fail.
constexpr int32_t kUtilWorkChannels = 6;

// A parameter the instance does not have reads as 0, so callers need no count check of their own.
double param(const CoreMstb& s, uint32_t i) { return s.params.count() > i ? *s.params.at(i) : 0.0; }

// True when document i holds a text (a first byte that is not NUL).
bool hasText(const CoreMstb& s, uint32_t i) {
  if (s.docs.count() <= i) return false;
  const CoreVect<uint8_t>& d = *s.docs.at(i);
  return d.count() > 0 && *d.at(0) != 0;
}

// The value of `utilKey` in the parameter document's CONTENT section, or `def`
// when there is no parameter document.
CoreStrg utilKey(const CoreXset* view, const char* name, const char* def) {
  // The default stands in for a missing document only. When a document exists, a key it lacks
  // gives whatever the document returns, not the default.
  return view != nullptr ? view->gets(CoreStrg(name)) : CoreStrg(def);
}

// ------------------------------------------------------------ basicpan

int32_t initPanImpl(CoreMstb& s) {
  // One frame per block means no gathering, which is why this init reports no delay.
  s.frames = 1;
  CoreHndl<CoreXset> view;
  // Without a text the handle stays empty, and the three lists below fall back to "1;1".
  if (hasText(s, 0)) view = CoreHndl<CoreXset>(new CoreXset(ProcJetcomp::settings(s)));
  auto* p = new CorePanb;
  s.priv1 = p;
  p->setup(utilKey(view.get(), "LEFT", "1;1"), utilKey(view.get(), "RIGHT", "1;1"), utilKey(view.get(), "Z", "1;1"),
           ProcConst::integer(s, 2), ProcConst::integer(s, 3), ProcConst::integer(s, 4), ProcConst::val(s, 5),
           ProcConst::flag(s, 6), ProcConst::flag(s, 7), ProcConst::flag(s, 8));
  return 0;
}

// ----------------------------------------------------------- basicitda

int32_t initItdaImpl(CoreMstb& s) {
  s.frames = 1;
  CoreHndl<CoreXset> view;
  if (hasText(s, 0)) view = CoreHndl<CoreXset>(new CoreXset(ProcJetcomp::settings(s)));
  CoreItdl::Setup a;
  a.rate = s.rate;
  a.maxUs = ProcConst::val(s, 2);
  a.fadeUs = ProcConst::val(s, 3);
  a.scale = ProcConst::val(s, 4);
  a.smoothing = ProcConst::val(s, 5);
  // 2000 is the floor: a CONST6 of 500 becomes 2000, while 3000 stays as it is.
  a.swapUs = std::max(ProcConst::val(s, 6), 2000.0);
  a.speed = ProcConst::val(s, 7);
  a.ears = ProcConst::val(s, 11);
  a.startAngle = ProcConst::val(s, 12);
  a.endAngle = ProcConst::val(s, 13);
  a.startElevation = ProcConst::val(s, 14);
  a.endElevation = ProcConst::val(s, 15);
  a.distanceList = ProcConst::flag(s, 16);
  a.twoLevel = ProcConst::flag(s, 17);
  a.columns = ProcConst::integer(s, 18);
  a.rows = ProcConst::integer(s, 19);
  auto* d = new CoreItdl(s.pool);
  s.priv1 = d;
  d->setup(utilKey(view.get(), "CONTENT", "0;0"), utilKey(view.get(), "DISTANCE", "1;"), utilKey(view.get(), "EAR", "0;"),
           a);
  return 0;
}

// ------------------------------------------------- basiccompilehybrid

using ModInit = int32_t (*)(MstbView*);
using ModCall = void (*)(MstbView*);
using ModGet = uint8_t (*)(MstbView*);
using ModProc = void (*)(MstbView*, double**, int32_t);

// The compile hybrid's own record in priv2.
struct Hybrid {
  ModInit cmpin = nullptr;
  ModCall cmpcl = nullptr, cmpst = nullptr;
  ModGet cmpgt = nullptr;
  ModProc cmppr = nullptr;
  // Kept apart from a successful init, because a module whose init returned a negative delay still
  // has to be closed.
  bool opened = false;  // cmpin ran: release closes the module
  bool on = false;      // module on: a successful init until release
  // Counts from 1, so 3 means parameter index 2; at 0 or below the processor skips the splitter
  // altogether.
  int32_t mixctl = 0;   // parameter mixctl - 1 drives the blend when above 0
};

Hybrid* hybrid(const CoreMstb& s) { return static_cast<Hybrid*>(s.priv2); }

// The oversampler's block callback: the module processes the oversampled
// channels in place.
int32_t hybridBlock(void* context, double** ch, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  // Without a record or a process entry the block passes through unchanged.
  if (Hybrid* h = hybrid(s); h != nullptr && h->cmppr != nullptr) h->cmppr(&s.cview, ch, n);
  return 0;
}

// The wave overrides: each non-blank text names a key of document 2's
// CONTENT section (in upper case) whose number list replaces that wave ("0"
// gives 1, 1).
void overrideWaves(CoreMstb& s) {
  bool any = false;
  // A first pass over the texts, so that the second document is not read at all when they are
  // blank.
  for (uint32_t i = 0; i < s.texts.count() && i < CoreMstb::kWaves; ++i) any = any || s.texts.at(i)->trim().size() > 0;
  if (!any) return;
  const CoreXset view = ProcJetcomp::settings(s, 1);
  // Text i replaces wave i; texts beyond the number of waves are ignored, and a blank text leaves
  // its wave alone.
  for (uint32_t i = 0; i < s.texts.count() && i < CoreMstb::kWaves; ++i) {
    const CoreStrg t = s.texts.at(i)->trim();
    if (t.size() == 0) continue;
    CoreStrg value = view.gets(t.upper());
    if (value == CoreStrg("0")) value = CoreStrg("1;1");
    CoreVect<double>& w = *s.waves.at(i);
    w.clear();
    numlist(value, w);
  }
  // Comes after the lists were cleared and refilled, so that the view is taken from their new
  // contents.
  s.rview();
}

// Prepares the module host in a strict order: wave overrides first, since the oversampler's kernel
// is one of those waves, then the oversampler, then the raised rate in the view, and only then the
// module's own init, which must already see that rate.
int32_t initHybridImpl(CoreMstb& s) {
  CoreModl* m = s.module;
  bool usable = m != nullptr;
  // The module needs all five entries, 12 to 16. The loop ends at the first one that does not
  // resolve, and a null module never enters it.
  for (int32_t e = 12; e <= 16 && usable; ++e) usable = m->resol(e);
  overrideWaves(s);
  // Record and splitter are stored before the first failure return. After a failed init,
  // releaseHybrid thus finds them to delete, and the cleared opened flag keeps it from calling a
  // close entry that was never fetched.
  auto* h = new Hybrid;
  s.priv2 = h;
  s.priv1 = new CoreMsbl;
  s.priv0 = nullptr;
  if (!usable) return -1;
  h->cmpin = reinterpret_cast<ModInit>(m->entry(12));
  h->cmpcl = reinterpret_cast<ModCall>(m->entry(13));
  h->cmpst = reinterpret_cast<ModCall>(m->entry(14));
  h->cmpgt = reinterpret_cast<ModGet>(m->entry(15));
  h->cmppr = reinterpret_cast<ModProc>(m->entry(16));
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  // The kernel's wave: CONST9 counts from 1; 0 or less takes the eighth.
  const int32_t kw = ProcConst::integer(s, 9);
  // A CONST9 of 3 selects wave index 2 and 0 selects index 7; a number above the wave count fails
  // init.
  if (kw > static_cast<int32_t>(CoreMstb::kWaves)) return -1;
  OvsmSetup o;
  o.callback = &hybridBlock;
  int32_t lo = 0;
  CoreOvsm* ovsm = ProcJetcomp::oversampler(s, o, &lo, static_cast<uint32_t>(kw > 0 ? kw - 1 : 7));
  if (ovsm == nullptr) return -1;
  OvsmSetup::subblocks(s, *ovsm, f > 1, ProcConst::integer(s, 11));
  // The module and every later reader see the oversampled rate.
  s.rview();
  *s.cview.rate = s.rate * f;
  // The result is the module's own delay. The flags below are set even if it is negative, so
  // release closes the module after such a failure too.
  const int32_t in = h->cmpin(&s.cview);
  h->opened = true;
  h->on = true;
  h->mixctl = ProcConst::integer(s, 17);
  // Gathering 64 frames costs 63 samples. The splitter below gets only lo + in, because splitting
  // and merging both happen on blocks that are already gathered; the returned total adds the 63.
  const int32_t gather = s.subblk_on ? 0 : s.frames - 1;
  // The bypassed part is aligned with the processed one; the splitter holds
  // the longest block the instance hands over.
  static_cast<CoreMsbl*>(s.priv1)->setup(s.pool, CoreStrg("-1;1;"), lo + in,
                                         std::max({s.block, s.wlen, s.frames}));
  return in < 0 ? -1 : gather + lo + in;
}

// ------------------------------------------------------ basicdcoffset

struct Offset {
  int32_t channels = 2;
  // Linear and signed; added to every sample of both channels.
  double offset = 0.0;
};

// ---------------------------------------------------- basiccontroller

struct Controller {
  // A feedback record: each update compares a measured value with the target and moves the output
  // by a step that grows while the direction holds and shrinks when it turns.
  CoreVect<double> targets;
  double target = 0.0;
  bool db = false;
  double value = 0.0;
  double step = 0.02;
  double minStep = 1e-6, maxStep = 0.02;
  double grow = 1.5, shrink = 0.5;
  // The direction of the previous update, starting upwards; its product with the new direction
  // tells whether the movement continues.
  double direction = 1.0, last = 1.0;
};

// ---------------------------------------------------- simpledithering

struct Dither {
  int32_t channels = 2;
  int32_t rate = 0;
  CoreVect<double> modes, bits;
  double mode = 0.0, length = 0.0;
  CoreDthr engine;
  bool ready = false;  // the first update has set the engine up
};

}  // namespace

int32_t ProcUtility::initPan(void* state) { return initPanImpl(CoreMstb::of(state)); }
int32_t ProcUtility::initItda(void* state) { return initItdaImpl(CoreMstb::of(state)); }
int32_t ProcUtility::initHybrid(void* state) { return initHybridImpl(CoreMstb::of(state)); }

int32_t ProcUtility::initOffset(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  auto* r = new Offset;
  // CONST2 is in dB: 0 gives 1, 20 gives 10 and -60 gives 0.001. The exponential is always
  // positive, so the sign has to come from CONST3, where 0 means a negative offset.
  r->offset = std::exp(kDbToLog * ProcConst::val(s, 2));
  if (ProcConst::integer(s, 3) == 0) r->offset = -r->offset;
  s.priv0 = r;
  return s.frames - 1;
}

int32_t ProcUtility::initController(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  auto* r = new Controller;
  s.priv0 = r;
  // The first text is the list of targets; without texts the list stays empty.
  if (s.texts.count() > 0) numlist(*s.texts.at(0), r->targets);
  r->db = ProcConst::flag(s, 5);
  return s.frames - 1;
}

int32_t ProcUtility::initDither(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t c = ProcConst::integer(s, 2);
  auto* r = new Dither;
  s.priv0 = r;
  // Values below 3, negative ones included, mean two channels. The record is already in priv0
  // here, so the failure return below leaves it for release.
  r->channels = c >= 3 ? c : 2;
  if (r->channels > kUtilWorkChannels) return -1;
  r->rate = s.rate;
  const CoreXset view = ProcJetcomp::settings(s);
  // Both lists come from the first settings document; updateDither later picks one entry from each
  // by parameter.
  numlistn(view.gets(CoreStrg("MODE")), r->modes, 0.0);
  numlistn(view.gets(CoreStrg("BITS")), r->bits, 0.0);
  // One quantizer per channel, built here; updates only redesign them.
  r->engine.chans.resize(static_cast<uint32_t>(r->channels));
  for (uint32_t i = 0; i < r->engine.chans.count(); ++i) {
    *r->engine.chans.at(i) = CoreHndl<CoreDthc>(new CoreDthc);
    (*r->engine.chans.at(i))->rate = r->rate;
  }
  return s.frames - 1;
}

void ProcUtility::releasePan(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CorePanb*>(s.priv1);
  s.priv0 = s.priv1 = nullptr;
}

void ProcUtility::releaseItda(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreItdl*>(s.priv1);
  s.priv0 = s.priv1 = nullptr;
}

void ProcUtility::releaseHybrid(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Hybrid* h = hybrid(s);
  // The oversampler goes first because its callback calls into the module. The record goes after
  // the close call, since it holds the pointer to that entry.
  delete static_cast<CoreOvsm*>(s.priv0);
  // Only a module whose preparation ran is closed.
  if (h != nullptr && h->opened) h->cmpcl(&s.cview);
  delete static_cast<CoreMsbl*>(s.priv1);
  delete h;
  s.priv0 = s.priv1 = s.priv2 = nullptr;
}

void ProcUtility::releaseOffset(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<Offset*>(s.priv0);
  s.priv0 = s.priv1 = nullptr;
}

void ProcUtility::releaseController(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<Controller*>(s.priv0);
  s.priv0 = s.priv1 = nullptr;
}

void ProcUtility::releaseDither(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<Dither*>(s.priv0);
  s.priv0 = s.priv1 = nullptr;
}

void ProcUtility::updatePan(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  if (auto* p = static_cast<CorePanb*>(s.priv1))
    p->setps(param(s, 0), param(s, 1), param(s, 2), param(s, 3));
}

void ProcUtility::updateItda(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  if (auto* d = static_cast<CoreItdl*>(s.priv1))
    d->setps(param(s, 0), param(s, 1), param(s, 2), param(s, 3));
}

void ProcUtility::updateHybrid(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  Hybrid* h = hybrid(s);
  // Nothing reaches the module until its init has been called.
  if (h == nullptr || !h->on) return;
  h->cmpst(&s.cview);
  // The upper bound keeps the index within the parameter range; a parameter that is not present
  // gives a blend of 0.
  if (h->mixctl > 0 && h->mixctl <= static_cast<int32_t>(CoreMstb::kParams))
    static_cast<CoreMsbl*>(s.priv1)->setbl(param(s, static_cast<uint32_t>(h->mixctl - 1)));
}

// Moves the output one step towards the target. From the start, a target above parameter 0 gives
// step min(0.02, 0.03) = 0.02 and value 0.02. If the target is below next time, the step halves to
// 0.01 and the value falls to 0.01; the same direction again gives step 0.015 and value -0.005.
void ProcUtility::updateController(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  auto* r = static_cast<Controller*>(s.priv0);
  if (r == nullptr) return;
  const double p0 = param(s, 0), p1 = param(s, 1);
  double t = tablerp(r->targets.count() ? r->targets.at(0) : nullptr, static_cast<int>(r->targets.count()), p1);
  // Converted after the look-up, so the list is read in dB while parameter 0 is compared as a
  // linear value.
  if (r->db) t = std::exp(kDbToLog * t);
  r->target = t;
  const double dir = t == p0 ? 0.0 : (t > p0 ? 1.0 : -1.0);
  r->direction = dir;
  // Equal values give direction 0, so the step shrinks while the value stays. The next move
  // shrinks it once more, because the stored direction is then 0. The limits keep the step between
  // 0.000001 and 0.02.
  r->step = std::min(r->maxStep, std::max(r->minStep, (dir * r->last > 0.0 ? r->grow : r->shrink) * r->step));
  r->value = std::min(1.0, std::max(-1.0, r->value + r->step * dir));
  r->last = dir;
}

void ProcUtility::updateDither(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  auto* r = static_cast<Dither*>(s.priv0);
  if (r == nullptr) return;
  // Parameters 0 and 1 choose from the document's lists; they are not the type and the word length
  // themselves.
  r->mode = tabnear(r->modes, param(s, 0));
  r->length = tabnear(r->bits, param(s, 1));
  // Fresh designs and seeds on the quantizers built at init (no allocation).
  CoreDthr& e = r->engine;
  e.type = ProcConst::toint(r->mode);
  e.bits = ProcConst::toint(r->length);
  // A negative type leaves the old designs in place, since processDither returns early for it.
  if (e.type >= 0)
    for (uint32_t i = 0; i < e.chans.count(); ++i) (*e.chans.at(i))->dsgns(e.type);
  r->ready = true;
}

bool ProcUtility::outputsHybrid(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Hybrid* h = hybrid(s);
  // The module is asked only while it is on; a nonzero answer reports output values.
  return h != nullptr && h->on && h->cmpgt(&s.cview) != 0;
}

bool ProcUtility::outputsController(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto* r = static_cast<Controller*>(s.priv0);
  // The value needs at least one output slot; without one nothing is written and the call reports
  // no output.
  if (r == nullptr || s.outs.count() < 1) return false;
  *s.outs.at(0) = r->value;
  return true;
}

void ProcUtility::processPan(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (auto* p = static_cast<CorePanb*>(CoreMstb::of(state).priv1); p != nullptr && channels != nullptr)
    p->procs(static_cast<double**>(channels), frames);
}

void ProcUtility::processItda(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (auto* d = static_cast<CoreItdl*>(CoreMstb::of(state).priv1); d != nullptr && channels != nullptr)
    d->procs(static_cast<double**>(channels), frames);
}

void ProcUtility::processHybrid(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  Hybrid* h = hybrid(s);
  auto** ch = static_cast<double**>(channels);
  auto* o = static_cast<CoreOvsm*>(s.priv0);
  if (h == nullptr || !h->on || o == nullptr || ch == nullptr || frames < 1) return;
  // Without a blend parameter there is no dry part to keep, so the splitter is not touched.
  if (h->mixctl <= 0) {
    o->procs(ch, frames);
    return;
  }
  CoreMsbl& m = *static_cast<CoreMsbl*>(s.priv1);
  // Must come before the oversampler, which overwrites the channels in place. Only channels 0 and
  // 1 are split and merged.
  m.split(ch[0], ch[1], frames);
  o->procs(ch, frames);
  m.mrgbk(ch[0], ch[1], frames);
}

void ProcUtility::processOffset(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto* r = static_cast<Offset*>(CoreMstb::of(state).priv0);
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || ch == nullptr) return;
  for (int k = 0; k < r->channels; ++k)
    for (int32_t i = 0; i < frames; ++i) ch[k][i] += r->offset;
}

void ProcUtility::processDither(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto* r = static_cast<Dither*>(CoreMstb::of(state).priv0);
  auto** ch = static_cast<double**>(channels);
  // Before the first update no type or word length is set, so the audio passes unchanged.
  if (r == nullptr || ch == nullptr || !r->ready) return;
  const CoreDthr& e = r->engine;
  // A negative type is off; a word length outside 1 .. 31 has no grid.
  if (e.type < 0 || e.bits < 1 || e.bits > 31) return;
  // Each channel has its own quantizer, so no state passes between channels. The caller must
  // supply as many channels as init built quantizers.
  for (uint32_t k = 0; k < e.chans.count(); ++k) {
    CoreDthc& q = **e.chans.at(k);
    double* x = ch[k];
    for (int32_t i = 0; i < frames; ++i) x[i] = q.quant(x[i], e.bits);
  }
}

namespace {
void utilNoUpdate(void*, const CoreMdef*, double, int32_t) {}
bool utilNoOutputs(void*, const CoreMdef*) { return false; }
// The controller only reports a value through its outputs and leaves the audio as it is.
void passProcess(void*, void*, int32_t, const CoreMdef*) {}
}  // namespace

CoreHndl<CoreMdef> ProcUtility::def(const char* name) {
  struct Row {
    const char* name;
    CoreMdef::Init init;
    CoreMdef::Release release;
    CoreMdef::Update update;
    CoreMdef::Meter outputs;
    CoreMdef::Process process;
  };
  // One row binds a name to its five functions. A release must stay with its own init, because it
  // casts the private pointers to the type that init stored.
  static const Row kRows[] = {
      {"basicpan", &initPan, &releasePan, &updatePan, &utilNoOutputs, &processPan},
      {"basiccompilehybrid", &initHybrid, &releaseHybrid, &updateHybrid, &outputsHybrid, &processHybrid},
      {"basicitda", &initItda, &releaseItda, &updateItda, &utilNoOutputs, &processItda},
      {"basicdcoffset", &initOffset, &releaseOffset, &utilNoUpdate, &utilNoOutputs, &processOffset},
      {"basiccontroller", &initController, &releaseController, &updateController, &outputsController,
       &passProcess},
      {"simpledithering", &initDither, &releaseDither, &updateDither, &utilNoOutputs, &processDither},
  };
  // A null name becomes an empty one, which matches no row and ends in the empty handle.
  const char* n = name != nullptr ? name : "";
  for (const Row& r : kRows) {
    if (std::strcmp(n, r.name) == 0)
      return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), r.init, r.release, r.update, r.outputs,
                                             r.process));
  }
  return CoreHndl<CoreMdef>();
}
