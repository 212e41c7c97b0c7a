/*
 * Runs a chain of transforms, listed in a document, at the host rate or inside one of two
 * oversamplers. init builds the worker that holds the chain in priv0, puts an oversampler, if the
 * mode asks for one, in priv1, and keeps the mode and two counts in pscal for the later calls.
 * process goes by that mode: it calls the worker directly, or calls the oversampler, which reaches
 * the worker through overBlock. update hands the parameters to the worker.
 */
#include "engine/processors/ProcBasicmaster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "engine/documents/CoreXset.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreEmfa.h"
#include "engine/processors/CoreEmfn.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvExBr00/TvExBr00.h"

namespace {

// n counts from 1. NaN gives 0, and the clamp comes before the cast because converting a double
// outside the int32_t range is undefined: 1e12 becomes 2147483647, and 2.9 becomes 2.
int32_t constInt(const CoreMstb& s, int n) {
  const double v = *s.consts.at(static_cast<uint32_t>(n - 1));
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The modes (constant 3): the chain at the host rate, inside the bridge's
// oversampler, inside the engine's own oversampler (CoreOvsm).
constexpr int32_t kAtRate = 0, kBridgeOversampler = 1, kOwnOversampler = 2;

// The three integers kept in the processor-owned bytes.
enum Scalar { kMode = 0, kMsParam = 4, kTransforms = 8 };
// memcpy lets the integers live in plain bytes without alignment or aliasing trouble. The offsets
// 0, 4 and 8 leave four bytes for each, so a new entry must start at 12 or later.
void putInt(CoreMstb& s, Scalar at, int32_t v) { std::memcpy(s.pscal + at, &v, sizeof v); }
int32_t getInt(const CoreMstb& s, Scalar at) {
  int32_t v = 0;
  std::memcpy(&v, s.pscal + at, sizeof v);
  return v;
}

CoreEmfn* workerOf(const CoreMstb& s) { return static_cast<CoreEmfn*>(s.priv0); }

// The oversamplers' block callback: the chain on the oversampled block.
int32_t overBlock(void* context, double** chans, int32_t n) {
  CoreMstb& s = CoreMstb::of(context);
  // With a sidechain the chain gets four channels, otherwise two. Without a worker the block is
  // left as it is.
  if (CoreEmfn* w = workerOf(s)) w->procs(chans, s.sidechain ? 4 : 2, n);
  return 0;
}

// readTransforms: the transforms of document 0, section CONTENT (the first
// 32; a key set that ends early ends the list).
void readTransforms(CoreMstb& s, CoreEmfn& w) {
  const CoreVect<uint8_t>& d = *s.docs.at(0);
  if (d.count() == 0) return;
  // The document may lack a closing NUL, so strnlen stops at its byte count.
  const std::string text(reinterpret_cast<const char*>(d.at(0)),
                         strnlen(reinterpret_cast<const char*>(d.at(0)), d.count()));
  if (text.empty()) return;
  try {
    CoreXset view(CoreStrg(text.c_str()), CoreStrg("CONTENT"));
    if (view.section() == nullptr) return;
    const CoreStrg none("NULL");
    for (int n = 1; n <= CoreEmfn::kMaxTransforms; ++n) {
      const CoreStrg num(n);
      const CoreStrg t = view.gets(CoreStrg("TRANSFORM") + num);
      // The first missing number ends the list: with TRANSFORM1, TRANSFORM2 and TRANSFORM4
      // present, the fourth is not read.
      if (t == none) break;
      // A missing key reads as "NULL", which strtoll turns into 0. The clamp keeps large numbers
      // from being cut off in the cast.
      const long long e0 = std::strtoll(view.gets(CoreStrg("EXTERNALTRANSFORM") + num).text(), nullptr, 10);
      const int32_t e = static_cast<int32_t>(std::clamp<long long>(e0, INT32_MIN, INT32_MAX));
      const CoreStrg type = view.gets(CoreStrg("TYPETRANSFORM") + num);
      // A type takes precedence over a file name. An entry with neither adds nothing, yet the loop
      // goes on to the next number.
      if (!(type == none)) {
        w.addxf(CoreMxfr::kNumber, e, t, view.gets(CoreStrg("CONSTTRANSFORM") + num), type);
        continue;
      }
      const CoreStrg file = view.gets(CoreStrg("FILENAMEDOCUMENTTRANSFORM") + num);
      if (!(file == none)) w.addxf(CoreMxfr::kDocument, e, t, file, none);
    }
  } catch (...) {
    // Transforms added before the exception stay in the worker, and init carries on with them.
    logmsg(CoreStrg("basicmaster: transform document not read"), 0, 1);
  }
}

int32_t initMaster(CoreMstb& s) {
  s.frames = std::max(1, constInt(s, 1));
  const int32_t ms = constInt(s, 4);
  if (ms > 32) {
    logmsg(CoreStrg("basicmaster: mid/side parameter above 32"), 0, 1);
    return -1;
  }
  const int32_t mode = constInt(s, 3);
  const int32_t factor = std::max(1, constInt(s, 2));
  // The factor counts in the two oversampling modes; at the host rate it is 1 whatever constant 2
  // says.
  const int32_t over = mode == kBridgeOversampler || mode == kOwnOversampler ? factor : 1;
  const int32_t b = std::max(s.frames, constInt(s, 16));
  CoreEmfn* w = constInt(s, 6) != 0 ? new CoreEmfa() : new CoreEmfn();
  // Stored before any further set-up, so that release can free the worker if a later step fails.
  s.priv0 = w;
  // The worker must take a whole oversampled block: with s.block 512, b 64 and factor 4 that is
  // 2048 samples.
  w->maxblk(std::max({s.block, b, 1}) * over);
  const int32_t l = w->setup(*s.texts.at(0), &s, constInt(s, 5) != 0, constInt(s, 8) != 0, constInt(s, 9),
                             constInt(s, 10));
  readTransforms(s, *w);
  putInt(s, kTransforms, w->transforms());
  w->monit(constInt(s, 7) != 0, l);
  putInt(s, kMsParam, ms);
  if (ms > 0) {
    CoreHndl<CoreMsbl> sp(new CoreMsbl());
    sp->setup(s.pool, *s.texts.at(1), l, std::max({s.block, b, 1}) * over + 1);
    w->spltr(sp);
  }
  // Set before either oversampler is made, because release goes by the mode to free priv1.
  putInt(s, kMode, mode);
  const int32_t chans = s.sidechain ? 4 : 2;
  int32_t x = 0;
  if (mode == kBridgeOversampler) {
    if (extrbridge_hovri(&s.priv1, chans, b, s.rate, factor, &overBlock, &s) != 0 || s.priv1 == nullptr) return -1;
    // The bridge's delay comes from fixed values: 0 at factor 1, 6 at factor 2 and 7 at any higher
    // factor.
    x = factor == 1 ? 0 : (factor == 2 ? 6 : 7);
  } else if (mode == kOwnOversampler) {
    OvsmSetup o;
    o.inputs = chans;
    o.rate = s.rate;
    o.frames = b;
    o.factor = factor;
    o.callback = &overBlock;
    o.context = &s;
    o.stage1 = constInt(s, 16);
    o.stage2 = constInt(s, 17);
    o.stage3 = constInt(s, 18);
    o.firstFlag = constInt(s, 20) != 0;
    // The flag is dropped in sub-block mode, whatever constant 19 says.
    o.secondFlag = !s.subblk && constInt(s, 19) != 0;
    o.mixOff = false;
    o.outputs = 2;
    o.minimum = 4;
    const CoreVect<double>& k = *s.waves.at(0);
    int32_t lat = 0;
    CoreOvsm* ov = o.build(s.pool, k.count() ? k.at(0) : nullptr, static_cast<int32_t>(k.count()), &lat);
    if (ov == nullptr) {
      logmsg(CoreStrg("basicmaster: oversampler refused its settings"), 0, 1);
      return -1;
    }
    s.priv1 = ov;
    x = factor == 1 ? 0 : lat;
    s.subblk_on = s.subblk;
    if (s.subblk_on) {
      ov->rsize(constInt(s, 16));
      s.wlen = constInt(s, 16);
      // With frames at 1, the gathering delay of frames - 1 drops out of the latency returned
      // below.
      s.frames = 1;
    }
  } else {
    s.subblk_on = s.subblk;
    if (s.subblk_on) {
      // wlen has to take the frame count before the next line overwrites it.
      s.wlen = s.frames;
      s.frames = 1;
    }
  }
  // Inside an oversampler the members run at the raised rate, so their
  // latencies count oversampled samples: the chain delays by L / factor.
  const int32_t lb = over > 1 ? (l + over / 2) / over : l;
  return x + s.frames + lb - 1;
}

}  // namespace

int32_t ProcBasicmaster::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  // Cleared before anything is built, so that a release after an early failure finds null pointers
  // and a valid mode.
  s.priv0 = nullptr;
  s.priv1 = nullptr;
  putInt(s, kMode, kAtRate);
  try {
    const int32_t l = initMaster(s);
    // A negative result falls through to the same -1 as an exception does.
    if (l >= 0) return l;
  } catch (const std::exception&) {
    logmsg(CoreStrg("basicmaster: init failed"), 0, 1);
  }
  // The instance calls release after a failed init; it frees what was built.
  return -1;
}

void ProcBasicmaster::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  // The worker goes first: its thread and the chain stop before the
  // oversampler that calls into it.
  delete workerOf(s);
  s.priv0 = nullptr;
  if (s.priv1 != nullptr) {
    if (getInt(s, kMode) == kBridgeOversampler)
      extrbridge_hovrf(s.priv1);
    else if (getInt(s, kMode) == kOwnOversampler)
      delete static_cast<CoreOvsm*>(s.priv1);
  }
  s.priv1 = nullptr;
}

void ProcBasicmaster::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreEmfn* w = workerOf(s);
  if (w == nullptr) return;
  // The transform count may exceed the parameter slots, so the smaller of the two limits the loop.
  const int32_t n = std::min(getInt(s, kTransforms), static_cast<int32_t>(CoreMstb::kParams));
  for (int32_t i = 0; i < n; ++i) w->setxv(i, *s.params.at(static_cast<uint32_t>(i)));
  // Called once, after all the values have been handed over.
  w->apply(1);
  if (CoreMsbl* sp = w->splitter()) {
    // The stored number counts from 1, so 3 reads params index 2.
    const int32_t m = getInt(s, kMsParam);
    sp->setbl(m > 0 ? *s.params.at(static_cast<uint32_t>(m - 1)) : 0.0);
  }
}

bool ProcBasicmaster::outputs(void*, const CoreMdef*) { return false; }

void ProcBasicmaster::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  auto** ch = static_cast<double**>(channels);
  CoreEmfn* w = workerOf(s);
  if (ch == nullptr || frames < 1 || w == nullptr) return;
  switch (getInt(s, kMode)) {
    case kAtRate:
      // Four channels are passed here whether or not there is a sidechain, unlike in overBlock.
      w->procs(ch, 4, frames);
      break;
    case kBridgeOversampler:
      extrbridge_hovrp(s.priv1, ch, frames);
      break;
    case kOwnOversampler:
      static_cast<CoreOvsm*>(s.priv1)->procs(ch, frames);
      break;
    default:
      break;
  }
}

void ProcBasicmaster::hook(void* state, uint8_t flag, const CoreMdef*, int32_t) {
  if (CoreEmfn* w = workerOf(CoreMstb::of(state))) w->ctlup(flag);
}

void* ProcBasicmaster::worker(void* state) { return CoreMstb::of(state).priv0; }

CoreHndl<CoreMdef> ProcBasicmaster::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "basicmaster") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process,
                                         1, &hook, &worker));
}
