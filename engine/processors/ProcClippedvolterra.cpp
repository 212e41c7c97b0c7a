/*
 * Runs a signal through a linear and a nonlinear kernel path, lines the two up in time and adds
 * them, with an optional dry/wet mix around both. init builds one record in priv1 that holds the
 * engine, both clippers, the oversampler and the delay lines, and the other methods find their
 * state through it. update turns parameters into coordinates, clipper controls and gains; process
 * then uses those values without recomputing them. A failed init frees the record, and update and
 * process do nothing while there is none.
 */
#include "engine/processors/ProcClippedvolterra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/blocks/CoreVfdt.h"
#include "engine/dsp/CoreAdaa.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/MvarInputs.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/CoreShpr.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

using CvRecord = ProcClippedvolterra::Record;

constexpr const char* kWho = "clippedfirvolterra";
constexpr int32_t kCvParams = 32;

CvRecord* cvRecord(const CoreMstb& s) { return static_cast<CvRecord*>(s.priv1); }

// Copes with a half-built record, since its pointers start as null and the oversampler is checked
// before it is freed; a build can therefore stop at any step and call this. Clearing priv1 makes a
// second call harmless.
void cvDrop(CoreMstb& s) {
  if (CvRecord* r = cvRecord(s)) {
    delete r->in;  // each clipper holds its shaper registry, controls and waveshaper
    delete r->out;
    delete r->engine;
    if (r->ovs != nullptr) extrbridge_hovrf(r->ovs);
    delete r;
  }
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

int32_t refuse(CoreMstb& s, const CoreStrg& why) {
  logmsg(CoreStrg(kWho) + CoreStrg(": ") + why, 0, 1);
  cvDrop(s);
  return -1;
}

// The output clipper inside the oversampler.
int32_t outStage(void* context, double** ch, int32_t n) {
  // The context is the state block given to extrbridge_hovri, so the record is looked up afresh on
  // each call.
  CvRecord* r = cvRecord(CoreMstb::of(context));
  if (r != nullptr && r->out != nullptr) r->out->procs(ch, n);
  return 0;
}

// A control value 0..1 as the clipper's -1..1 (zero and denormal values,
// before and after the mapping, count as 0).
double centred(double p) { return flushd(2.0 * flushd(p) - 1.0); }

// clipper: a clipper curve engine with no control bound, the shaper of text
// 1, `drive` dB in, 0 dB ceiling, `gain` dB out; with `aa` its curve is
// tabulated into an anti-aliased waveshaper prepared for factor f.
CoreClpc* clipper(CoreMstb& s, CoreHndl<ShaperTable> shapers, double drive, double gain, bool aa, int32_t f) {
  CoreHndl<CoreMsrc> msrc = s.msrc.valid() ? s.msrc : CoreHndl<CoreMsrc>(new CoreMsrc());
  auto* c = new CoreClpc(CoreStrg(""), shapers, CoreHndl<ModInputs>(new MvarInputs(msrc)));
  const char* name = s.texts.count() > 0 ? s.texts.at(0)->text() : "";
  const CoreStrg off("OFF");
  c->confg(off, off, off, off, CoreStrg(*name != '\0' ? name : "basicdesoras"), drive, 0.0, false, nullptr, 0, 0, 0,
           false, gain);
  c->tstart = -50.0;
  c->tend = 2.0;
  c->tscan = 1.0;
  c->ttol = 0.02;
  if (aa) {
    CoreHndl<CoreAdaa> w(new CoreAdaa(true));
    // The waveshaper is prepared and attached before updvr() below, because that call recomputes
    // the curve table along with everything else.
    w->prepr(s.pool, f);
    c->attch(w);
    c->tabulated = 1;
    c->lastT = c->lastA = CoreClpc::kUnset;  // recompute everything, table included
    c->updvr();
  }
  return c;
}

// shaperDelay: the delay of a clipper's anti-aliased shaper in its own
// samples (0 without one).
int32_t shaperDelay(const CoreClpc& c) {
  return c.tabulated && c.waveshaper().valid() ? c.waveshaper()->latency() + 3 : 0;
}

// list: a ";"-separated number list ("0" leaves it empty, "NULL" one 0).
void list(const CoreXset& v, const char* key, CoreVect<double>& out) {
  out.clear();
  numlistn(v.gets(CoreStrg(key)), out, 0.0);
}

int32_t cvBuild(CoreMstb& s) {
  auto* r = new CvRecord();
  // Stored before anything else is built, so that refuse() and the handlers in init can reach and
  // free what exists so far.
  s.priv1 = r;
  ProcSimplefir::Rows rows = ProcSimplefir::Rows::fromConsts(s);
  rows.breakpoints = false;
  rows.split = true;
  const int32_t f = ProcConst::integer(s, 14);
  const double period = ProcConst::val(s, 17);
  const int32_t coordNo = ProcConst::integer(s, 18);
  const int32_t from = ProcConst::integer(s, 19) - 1;
  const int32_t end = ProcConst::integer(s, 20) - from;
  const bool aa = ProcConst::integer(s, 31) != 0;
  // A negative constant still turns the anti-aliased shapers on but selects no listening
  // parameter: -1 gives aa true and listen 0, while 5 gives aa true and listen 5.
  r->listen = std::max(ProcConst::integer(s, 31), 0);
  r->inOn = ProcConst::flag(s, 16);
  // Row 1 is the linear one and the rows above it are nonlinear, so rows 1 to 3 set both flags,
  // and rows 2 to 3 just the second.
  r->linear = rows.first == 1;
  r->nonlinear = rows.last > 1;
  if (r->listen > kCvParams) return refuse(s, CoreStrg("listening parameter above 32"));
  if (rows.block == 0 && r->nonlinear)
    return refuse(s, CoreStrg("single-block convolvers cannot run the nonlinear rows"));
  if (period != 0.0) {
    if (coordNo < 1 || coordNo > rows.n + 1) return refuse(s, CoreStrg("level coordinate outside the coordinates"));
    if (from < rows.first - 1 || end > rows.last || from > end)
      return refuse(s, CoreStrg("level refresh rows outside the built rows"));
  }

  // The clippers share one shaper registry.
  CoreHndl<ShaperTable> shapers(new CoreShpr());
  r->in = clipper(s, shapers, ProcConst::val(s, 8), ProcConst::val(s, 10), aa, f);
  r->out = clipper(s, shapers, ProcConst::val(s, 9), ProcConst::val(s, 10), aa, f);

  const CoreXset view = ProcJetcomp::settings(s);
  // The key's value is multiplied by the rate, so 0.01 at 48000 gives 480 frames; truncsat keeps
  // huge values inside the int32 range before the cast.
  rows.fadein = static_cast<int32_t>(truncsat(s.rate * std::strtod(view.gets(CoreStrg("FADEIN")).text(), nullptr),
                                              INT32_MIN, INT32_MAX));
  rows.fadeout = static_cast<int32_t>(truncsat(s.rate * std::strtod(view.gets(CoreStrg("FADEOUT")).text(), nullptr),
                                               INT32_MIN, INT32_MAX));
  const bool variable = rows.block != 0 && s.xparam == 1 && s.subblk;
  // The partitioned engine has no fixed plan for single frames; the
  // variable-block plan does the same for calls of one frame.
  rows.variable = variable || rows.block == 1;
  int32_t offset = 0;
  r->engine = ProcSimplefir::build(s, rows, view, kWho, offset);
  if (r->engine == nullptr) {
    cvDrop(s);
    return -1;
  }
  CoreVfir& e = *r->engine;
  s.subblk_on = 0;
  if (variable) {
    s.subblk_on = 1;
    // With variable blocks the instance gathers nothing, so frames drops to 1 and wlen carries the
    // block length instead.
    s.frames = 1;
    s.wlen = rows.block;
  }
  const int32_t calls = s.subblk_on ? s.wlen : s.frames;  // the longest call

  if (period != 0.0) {
    auto* d = new CoreVfdt(s.rate, 2, period, coordNo, ProcConst::val(s, 21), ProcConst::val(s, 22),
                           ProcConst::val(s, 23), ProcConst::integer(s, 29), ProcConst::val(s, 30));
    e.setdt(d, from, end);
    *e.coords.at(static_cast<uint32_t>(e.levelc)) = 1.0;
  }
  if (r->listen > 0) e.setls(view.gets(CoreStrg("LISTENING")), 1.0);
  if (ProcConst::flag(s, 2)) offset = std::max(e.pkpos(), 0);  // nothing examined: no offset
  e.offset = offset;
  // The factor is ln(10)/20, which turns decibels into a linear gain: -6 dB gives about 0.501.
  if (ProcConst::flag(s, 24)) e.setbp(s.pool, std::exp(ProcConst::val(s, 25) * 0.1151292546497), offset);

  const bool options = s.docs.count() > 1 && s.docs.at(1)->count() > 0;
  CoreXset opts = ProcJetcomp::settings(s, 1);
  if (options) {
    // The document can switch the input clipper off but not on, as it leaves the choice of
    // constant 16 alone when the key is 0.
    if (std::atoi(opts.gets(CoreStrg("DISABLEINPUTCLIPPER")).text()) != 0) r->inOn = false;
    r->outOff = std::atoi(opts.gets(CoreStrg("DISABLEOUTPUTCLIPPER")).text()) != 0;
  }

  // &s is kept as the callback's context, so the state block must stay at this address for as long
  // as the oversampler lives.
  if (extrbridge_hovri(&r->ovs, 2, calls, s.rate, f, &outStage, &s) != 0 || r->ovs == nullptr) {
    // Nulled first so that the cvDrop inside refuse() does not try to free it.
    r->ovs = nullptr;
    return refuse(s, CoreStrg("oversampler refused factor ") + CoreStrg(f));
  }
  const int32_t S = f == 1 ? 0 : (f == 2 ? 6 : 7);

  // The nonlinear path's delay as built: the input clipper's shaper at the
  // base rate, the oversampler and the output clipper's shaper inside it.
  r->delay = 0;
  if (r->nonlinear) {
    if (r->inOn) r->delay += shaperDelay(*r->in);
    // The output shaper's delay counts oversampled samples and is divided by f, dropping any
    // remainder: 8 samples at factor 4 add 2 to S = 7, making 9. With the output clipper off the
    // oversampler is not run, so neither part counts.
    if (!r->outOff) r->delay += S + shaperDelay(*r->out) / f;
  }
  if (s.dline == nullptr) {
    r->ownline = CoreHndl<CoreDlym>(new CoreDlym(s.pool, 2));
    r->line = r->ownline.get();
  } else {
    r->line = s.dline;
  }
  r->line->setdl(r->delay);
  r->line->clear();

  if (options) {
    ProcClippedvolterra::DryWet& dw = r->dw;
    list(opts, "MIX", dw.mix);
    list(opts, "INPUT", dw.input);
    list(opts, "MAKEUP", dw.makeup);
    dw.dry = CoreHndl<CoreAbuf>(new CoreAbuf(s.pool, calls, 2));
    dw.delay = CoreHndl<CoreDlym>(new CoreDlym(s.pool, 2));
    // The dry copy waits for the kernel offset as well as the nonlinear path; the gathering delay
    // is left out because it comes before process and affects dry and wet alike.
    dw.delay->setdl(offset + r->delay);
    dw.delay->clear();
    dw.enabled = true;
  }
  // With a path delay of 9, an offset of 32 and 64 frames this reports 104 samples; in sub-block
  // mode it reports 41.
  return r->delay + offset + (s.subblk_on ? 0 : s.frames - 1);
}

// tablerp over a list.
double at(const CoreVect<double>& v, double p) {
  return tablerp(v.count() > 0 ? v.at(0) : nullptr, static_cast<int>(v.count()), p);
}

}  // namespace

int32_t ProcClippedvolterra::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  // Frees the record of an earlier init, so priv1 must be null or a valid record on entry.
  cvDrop(s);
  try {
    return cvBuild(s);
  } catch (const CoreAnsx&) {
    return refuse(s, CoreStrg("document not read"));
  } catch (...) {
    // Other exceptions go on to the caller, but the partial record is freed first.
    cvDrop(s);
    throw;
  }
}

void ProcClippedvolterra::release(void* state, const CoreMdef*) { cvDrop(CoreMstb::of(state)); }

void ProcClippedvolterra::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CvRecord* r = cvRecord(s);
  // All 32 parameters are required because the listening parameter may be any of them and is
  // indexed below without a further check.
  if (r == nullptr || r->engine == nullptr || s.params.count() < static_cast<uint32_t>(kCvParams)) return;
  CoreVfir& e = *r->engine;
  // A level-driven coordinate is passed over here, otherwise the parameter would overwrite the
  // detector's value; -1 excludes none.
  ProcSimplefir::coords(s, e, e.levelon ? e.levelc : -1);
  const double* p = s.params.at(0);
  if (r->listen > 0) e.lreq = static_cast<int32_t>(tabnear(e.listening(), p[r->listen - 1]));
  r->in->updte(centred(p[8]), centred(p[9]), centred(p[10]), centred(p[11]));
  r->out->updte(centred(p[8]), centred(p[9]), centred(p[10]), centred(p[11]));
  DryWet& dw = r->dw;
  if (dw.enabled) {
    dw.inputv = flushd(at(dw.input, p[12]));
    dw.mixv = at(dw.mix, p[13]);
    dw.makeupv = flushd(at(dw.makeup, p[14]));
    dw.ingain = std::pow(10.0, 0.05 * dw.inputv);
    dw.drygain = 1.0 - dw.mixv / 100.0;
    // Dividing by the input gain undoes it after the clippers, so it changes how hard they are
    // driven rather than the linear level. With 6 dB input, mix 50 and no makeup, ingain is about
    // 1.995, drygain 0.5 and wetgain about 0.251.
    dw.wetgain = (1.0 / dw.ingain) * (dw.mixv / 100.0) * std::pow(10.0, 0.05 * dw.makeupv);
  }
}

bool ProcClippedvolterra::outputs(void*, const CoreMdef*) { return false; }

void ProcClippedvolterra::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CvRecord* r = cvRecord(CoreMstb::of(state));
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || r->engine == nullptr || ch == nullptr || frames < 1) return;
  DryWet& dw = r->dw;
  // The dry buffer holds the longest call planned at init; frames beyond it are left unprocessed.
  if (dw.enabled) frames = std::min(frames, dw.dry->samples());
  if (dw.enabled) {
    for (int16_t c = 0; c < 2; ++c) {
      double* x = ch[c];
      double* d = dw.dry->chanl(c);
      for (int32_t j = 0; j < frames; ++j) {
        // The dry sample is taken before the input gain is applied to the same channel in place.
        d[j] = dw.delay->tick_(c, x[j]);
        x[j] *= dw.ingain;
      }
    }
  }
  CoreVfir& e = *r->engine;
  // Has to run before the nonlinear path, which overwrites channels 0 and 1; the linear row thus
  // sees the signal before any clipping.
  if (r->linear) e.procd(ch, frames, 2);
  if (r->nonlinear) {
    if (r->inOn) r->in->procn(ch, frames);
    e.procn(ch, frames);
    if (!r->outOff) extrbridge_hovrp(r->ovs, ch, frames);
  }
  // The linear result joins the nonlinear one through the delay line that
  // matches the nonlinear path.
  if (r->linear) {
    CoreDlym& D = *r->line;
    for (int32_t c = 0; c < 2; ++c) {
      double* y = ch[c];
      const double* l = ch[c + 2];
      if (r->nonlinear) {
        for (int32_t j = 0; j < frames; ++j) y[j] += D.tick_(c, l[j]);
      } else {
        // Without nonlinear rows channels 0 and 1 still hold the input, so the linear result
        // replaces it instead of being added.
        for (int32_t j = 0; j < frames; ++j) y[j] = D.tick_(c, l[j]);
      }
    }
  }
  if (dw.enabled) {
    for (int16_t c = 0; c < 2; ++c) {
      double* y = ch[c];
      const double* d = dw.dry->chanl(c);
      for (int32_t j = 0; j < frames; ++j) y[j] = d[j] * dw.drygain + y[j] * dw.wetgain;
    }
  }
}

CoreHndl<CoreMdef> ProcClippedvolterra::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "clippedfirvolterra") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process));
}
