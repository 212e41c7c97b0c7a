/*
 * Builds an equaliser from sampled kernel sets and passes parameters and audio on to one CoreFiir.
 * Init checks the constants, loads a kernel set per entry, configures a fitter per entry from that
 * entry's document, then configures the engine itself and stores it in priv0 as its last act. The
 * entry and coordinate counts are kept in pscal, because update needs them to cut the flat
 * parameter list into entries. Failed checks are logged and give -1.
 */
#include "engine/processors/ProcSimplefiir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/blocks/CoreFiir.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcSampledclipper.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

constexpr const char* kFiirWho = "simplefiir";
constexpr int32_t kScopes = 12;

// Logs the reason and returns -1, so a failing check can log and leave init in one statement.
int32_t fiirFail(const std::string& why) {
  logmsg(CoreStrg((std::string(kFiirWho) + ": " + why).c_str()), 0, 1);
  return -1;
}

// Text that does not begin with a number reads as 0, and so does "NULL", the text that marks an
// absent key. Optional keys therefore fall back to 0 without a test.
double num(const CoreXset& v, const char* key) { return std::strtod(v.gets(CoreStrg(key)).text(), nullptr); }

int32_t inum(const CoreXset& v, const char* key) { return ProcConst::toint(num(v, key)); }

CoreFiir* fiirEngine(void* state) { return static_cast<CoreFiir*>(CoreMstb::of(state).priv0); }

// xyscope: the response display a document's "XYEXTERNAL" and "XYDIM"
// keys name: the program's XY-scope buffer "XYEXTERNAL" (from 1; below 1 or
// a buffer the program does not hand over: none) and the display points.
// False (logged) for a buffer number above the program's scopes, or for a
// display whose transform lies beyond the FFT's orders.
bool xyscope(const CoreMstb& s, const CoreXset& v, const std::string& where, XyScope& xy, int32_t& dim) {
  const int32_t number = inum(v, "XYEXTERNAL");
  if (number > kScopes) {
    fiirFail(where + ": XYEXTERNAL " + std::to_string(number) + " above " + std::to_string(kScopes));
    return false;
  }
  xy = ProcSampledclipper::scope(s, number);
  dim = inum(v, "XYDIM");
  // The limit is half the largest transform: if the highest order were 16, up to 32768 points
  // would pass. Without a valid buffer the point count is not checked, as nothing is displayed.
  if (xy.valid() && dim > (int32_t{1} << (TVARBR01_MAX_ORDER - 1))) {
    fiirFail(where + ": XYDIM " + std::to_string(dim) + " beyond the FFT's orders");
    return false;
  }
  return true;
}

int32_t fiirBuild(CoreMstb& s) {
  const int32_t c1 = ProcConst::integer(s, 1), factor = ProcConst::integer(s, 2);
  const int32_t entries = ProcConst::integer(s, 3), channels = ProcConst::integer(s, 4);
  const int32_t coords = ProcConst::integer(s, 5), edoc = ProcConst::integer(s, 6);
  const bool active = ProcConst::flag(s, 7), ms = ProcConst::flag(s, 8);
  const int32_t floor = ProcConst::integer(s, 9), B = ProcConst::integer(s, 11);
  if (entries < 1 || entries > 10) return fiirFail("entry count " + std::to_string(entries) + " outside 1 to 10");
  if (edoc < 1 || edoc > 10) return fiirFail("engine document " + std::to_string(edoc) + " outside 1 to 10");
  if (channels < 1 || channels > 6) return fiirFail("channel count " + std::to_string(channels) + " outside 1 to 6");
  if (coords < 0 || coords > CoreVfir::kMaxCoords) return fiirFail("coordinate count " + std::to_string(coords));
  // Each entry takes its coordinates plus one listening selector: 4 entries of 3 coordinates use
  // 16 parameters.
  if (static_cast<int64_t>(entries) * (coords + 1) > 32) return fiirFail("the entries' parameters exceed 32");
  // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is 512
  // and is refused. B is tested for being at least 1 first, since 0 would pass the bit test.
  if (active && (B < 1 || (B & (B - 1)) != 0)) return fiirFail("correction block " + std::to_string(B) + " is no power of two");
  if (active && c1 > B) return fiirFail("frames " + std::to_string(c1) + " above the correction block");
  // B counts here even when the correction is inactive: CONST1 of 64 with B of 512 gives 512
  // frames.
  s.frames = std::max({1, c1, B});
  // The two counts are stored back to back as raw bytes, entries first. update reads them in this
  // same layout, so both places have to change together.
  std::memcpy(s.pscal, &entries, sizeof entries);
  std::memcpy(s.pscal + sizeof entries, &coords, sizeof coords);
  // Kernels are prepared at no less than the floor rate: 44100 with a floor of 96000 gives 96000,
  // and a floor of 0 keeps 44100. Lengths and offsets below are counted at R, while the fitters
  // get the real rate.
  const int32_t R = floor > 0 ? std::max(s.rate, floor) : s.rate;

  // Owned locally until the end, so an early return or an exception destroys the engine and priv0
  // never points at a half-built one.
  std::unique_ptr<CoreFiir> e(new CoreFiir(s.pool));
  e->setch(channels, R, entries);

  // Loading pass: one kernel-set job per entry.
  std::vector<CoreXset> views;
  std::vector<CoreHndl<CoreVfir>> kernels;
  std::vector<int32_t> klens;
  std::vector<CoreSvhl*> holders;
  std::vector<CoreSvca*> roots;
  for (int32_t j = 0; j < entries; ++j) {
    views.push_back(ProcJetcomp::settings(s, static_cast<uint32_t>(j)));
    // A container the host cannot add (missing, or a name that would leave
    // its folder: refused and logged by addct) is passed over.
    const CoreStrg container = views.back().gets(CoreStrg("CONTAINER"));
    // Has to come before loadsets, so that the container is there when the kernel sets are looked
    // up.
    if (container != CoreStrg("NULL") && s.host.valid()) s.host->addct(container);
    kernels.emplace_back(new CoreVfir(1, coords, 0, 0));
    // Points into the kernel object itself, not into the vector of handles, so it stays valid when
    // that vector grows and moves its elements.
    holders.push_back(&kernels.back()->row(0).nodes);
    // LENGTH times the rate gives samples: 0.05 at 48000 is 2400.
    klens.push_back(ProcConst::toint(num(views.back(), "LENGTH") * R));
  }
  ProcSimplefir::loadsets(s, views, holders, R, klens, roots);

  // Configuration pass.
  int32_t latency = 0;
  for (int32_t j = 0; j < entries; ++j) {
    const CoreXset& v = views[static_cast<size_t>(j)];
    const std::string where = "entry " + std::to_string(j + 1);
    if (roots[static_cast<size_t>(j)] == nullptr) return fiirFail(where + ": kernel set refused or absent");
    const int32_t order = inum(v, "ANALYZEORDER");
    // Also keeps the shift that computes asize in range; order 12 gives 4096.
    if (order < 0 || order > TVARBR01_MAX_ORDER) return fiirFail(where + ": ANALYZEORDER " + std::to_string(order));
    CoreFfit::Settings f;
    // xyscope has already logged the reason, so nothing is added here.
    if (!xyscope(s, v, where, f.xy, f.xydim)) return -1;
    // Rounds to a tenth of a sample before cutting to an integer, so a product just short of a
    // whole number is not pulled down: 479.9999 becomes 480, while 479.9 still gives 479.
    const int32_t offset = ProcConst::toint(std::trunc((num(v, "OFFSET") * R * 10.0 + 0.5)) * 0.1);
    CoreVfir& k = *kernels[static_cast<size_t>(j)];
    // The kernel gets its loaded set before the fitter is set up with it through f.engine.
    k.setkn(0, roots[static_cast<size_t>(j)], s.pool, R, 0.0, 0.0, offset);
    f.channels = channels;
    f.rate = s.rate;
    f.kind = inum(v, "TYPE");
    f.engine = kernels[static_cast<size_t>(j)];
    f.klen = klens[static_cast<size_t>(j)];
    f.asize = int32_t{1} << order;
    f.gainc = inum(v, "PARAMETERGAIN");
    f.freqc = inum(v, "PARAMETERFREQUENCY");
    f.gainprec = num(v, "PARAMETERGAINPRECISION");
    f.gainzero = num(v, "PARAMETERGAINZERO");
    f.lofreqprec = num(v, "PARAMETERLOFREQPRECISION");
    f.defq = num(v, "DEFAULTQ");
    f.switchc = inum(v, "PARAMETERSWITCHMODE");
    f.epochs = num(v, "EPOCHSPERSAMPLE");
    f.errorpc = num(v, "ERRORPC");
    f.qstep = num(v, "PARAMETERQSTEP");
    f.epochsblock = inum(v, "EPOCHSBLOCK");
    f.offset = offset;
    f.hpf = num(v, "HPF");
    f.lpf = num(v, "LPF");
    f.guard = num(v, "PARAMETERGUARD");
    f.reffreq = num(v, "REFERENCEFREQUENCY");
    f.smooth = num(v, "SMOOTH");
    f.grace = num(v, "SMOOTHGRACE");
    f.listening = v.gets(CoreStrg("LISTENING"));
    f.freqmap = v.gets(CoreStrg("FREQUENCYMAP"));
    f.gainmap = v.gets(CoreStrg("GAINMAP"));
    // A negative result means failure; otherwise the delays of the entries add up.
    const int32_t l = e->fitter(j).setup(f);
    if (l < 0) return fiirFail(where + ": empty analysis band (HPF at or above LPF)");
    latency += l;
  }

  // Engine pass.
  const CoreXset ev = ProcJetcomp::settings(s, static_cast<uint32_t>(edoc - 1));
  CoreFiir::Config c;
  if (!xyscope(s, ev, "engine", c.xy, c.xydim)) return -1;
  c.active = active;
  c.ms = ms;
  // Lengths, listening and widths go in as text, unlike an entry's LENGTH, which is read as one
  // number. The parameters 31, 30 and 29 select from them later.
  c.lengths = ev.gets(CoreStrg("LENGTH"));
  c.listening = ev.gets(CoreStrg("LISTENING"));
  c.widths = ev.gets(CoreStrg("MS"));
  c.offset = num(ev, "OFFSET");
  c.fadein = num(ev, "FADEIN");
  c.fadeout = num(ev, "FADEOUT");
  c.B = B;
  c.maxbuffer = ProcConst::integer(s, 12);
  c.hint = ProcConst::integer(s, 13);
  c.factor = factor;
  // Factor 1 still builds an oversampler; 0 or less, or an inactive correction, leaves c.ovsm
  // empty and adds no latency for it.
  if (active && factor >= 1) {
    OvsmSetup o;
    o.inputs = channels;
    o.rate = s.rate;
    o.frames = s.frames;
    o.factor = factor;
    o.callback = &CoreFiir::ovscb;
    // A raw pointer to the engine that will hold this oversampler. It stays valid after
    // e.release() below, which gives up ownership but does not move the object.
    o.context = e.get();
    o.stage1 = -1;
    o.stage2 = ProcConst::integer(s, 15);
    o.stage3 = ProcConst::integer(s, 16);
    const CoreVect<double>* w = s.waves.count() > 0 ? s.waves.at(0) : nullptr;
    int32_t ol = 0;
    CoreOvsm* ovsm = o.build(s.pool, w != nullptr && w->count() > 0 ? w->at(0) : nullptr,
                             w != nullptr ? static_cast<int32_t>(w->count()) : 0, &ol);
    if (ovsm == nullptr) return fiirFail("the oversampler refuses factor " + std::to_string(factor));
    c.ovsm = CoreHndl<CoreOvsm>(ovsm);
    c.ovslat = ol;
  }
  const char* why = "";
  const int32_t el = e->confg(c, &why);
  if (el < 0) return fiirFail(std::string("engine: ") + why);
  latency += el;
  // Ownership passes to the state block here, after the last check that can fail; from now on
  // release deletes the engine.
  s.priv0 = e.release();
  return s.frames - 1 + latency;
}

}  // namespace

int32_t ProcSimplefiir::init(void* state) {
  // Turns exceptions into the same logged -1 as the failed checks. CoreAnsx has its own handler
  // because its text comes from msg().
  try {
    return fiirBuild(CoreMstb::of(state));
  } catch (const CoreAnsx& x) {
    return fiirFail(x.msg().text());
  } catch (const std::exception& x) {
    return fiirFail(x.what());
  }
}

void ProcSimplefiir::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  // After a failed init the pointer is null, and deleting null does nothing.
  delete fiirEngine(state);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcSimplefiir::update(void* state, const CoreMdef*, double, int32_t) {
  CoreFiir* e = fiirEngine(state);
  if (e == nullptr) return;
  CoreMstb& s = CoreMstb::of(state);
  int32_t entries = 0, coords = 0;
  std::memcpy(&entries, s.pscal, sizeof entries);
  std::memcpy(&coords, s.pscal + sizeof entries, sizeof coords);
  // An index past the end reads as 0.0, so a short parameter list is not an error.
  auto param = [&](uint32_t i) { return i < s.params.count() ? *s.params.at(i) : 0.0; };
  e->updte(param(31), param(30), param(29));
  // Runs on across the entries: with 3 coordinates, entry 0 takes parameters 0 to 3 and entry 1
  // takes 4 to 7.
  uint32_t i = 0;
  for (int32_t j = 0; j < entries; ++j) {
    CoreFfit& f = e->fitter(j);
    // The loop includes k == coords, the entry's listening selector. All of an entry's values are
    // set first and refit then runs once for them together.
    for (int32_t k = 0; k <= coords; ++k) f.setcv(k, param(i++), true);
    f.refit();
  }
}

void ProcSimplefiir::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (CoreFiir* e = fiirEngine(state)) e->procs(static_cast<double* const*>(channels), frames);
}

CoreHndl<CoreMdef> ProcSimplefiir::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "simplefiir") != 0) return CoreHndl<CoreMdef>();
  auto noOutputs = [](void*, const CoreMdef*) { return false; };
  // The plus sign turns the captureless lambda into a plain function pointer. It returns false, as
  // this processor has no outputs.
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, +noOutputs,
                                         &process));
}
