/*
 * Reads the constants and the parameter document once, builds the kernel sets one after another
 * with their convolvers, and leaves all audio work to a single CoreDfir held in the state block.
 * Building runs under init, where a refused setting, an unreadable document or an exception drops
 * the partly built engine before control returns. Processing hands the channel table straight to
 * that engine. Parameter updates and meter outputs have no effect.
 */
#include "engine/processors/ProcFirdynamic.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/blocks/CoreDfir.h"
#include "engine/dsp/CoreScnf.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

namespace {

constexpr int32_t kMaxCoords = 32;

// Deleting null does nothing and both pointers end null, so init, a refusal and release can each
// call this again. On entry priv0 must be null or a CoreDfir.
void dynDrop(CoreMstb& s) {
  delete static_cast<CoreDfir*>(s.priv0);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

int32_t dynRefuse(CoreMstb& s, const CoreStrg& why) {
  logmsg(CoreStrg("simplefirdynamic: ") + why, 0, 1);
  dynDrop(s);
  return -1;
}

// dynSeconds: a key read as seconds (strtod; a missing key reads 0).
double dynSeconds(const CoreXset& v, const char* key) { return std::strtod(v.gets(CoreStrg(key)).text(), nullptr); }

// dynSamples: (int)(rate x seconds), saturated.
int32_t dynSamples(int32_t rate, double sec) { return static_cast<int32_t>(truncsat(rate * sec, INT32_MIN, INT32_MAX)); }

// Returns the latency in samples, or -1 after a refusal. A block of 512 and an offset of 100 give
// 100 + 511 = 611, or 100 in variable blocks. The range checks come before the engine is
// allocated.
int32_t dynBuild(CoreMstb& s) {
  const int32_t block = ProcConst::integer(s, 11);
  const int32_t sets = ProcConst::integer(s, 26);
  const int32_t n = ProcConst::integer(s, 3);
  s.frames = block;
  s.subblk_on = 0;
  if (sets < 2) return dynRefuse(s, CoreStrg("fewer than 2 kernel sets"));
  if (n < 0 || n > kMaxCoords) return dynRefuse(s, CoreStrg("coordinate count outside 0..32"));
  if (block < 1) return dynRefuse(s, CoreStrg("block length below 1"));
  const bool variable = s.xparam == 1 && s.subblk;
  if (variable) {
    s.subblk_on = 1;
    s.frames = 1;
    s.wlen = block;
  }
  const CoreXset v = ProcJetcomp::settings(s);
  const int32_t offset = ProcSimplefir::offset(v, s.rate);
  const int32_t klen = dynSamples(s.rate, dynSeconds(v, "LENGTH"));
  const int32_t fadein = dynSamples(s.rate, dynSeconds(v, "FADEIN"));
  const int32_t fadeout = dynSamples(s.rate, dynSeconds(v, "FADEOUT"));

  auto* e = new CoreDfir(sets, n);
  // Stored before any set is built, so that dynRefuse and init's handlers can free it.
  s.priv0 = e;
  for (int32_t l = 0; l < sets; ++l) {
    const CoreStrg prefix = CoreStrg("H") + CoreStrg(l == 0 ? 1 : l + 10) + CoreStrg("H");
    CoreList<nmtext> map;
    v.readm(prefix, map);
    CoreDfir::Set& set = e->set(l);
    // Each tree is built with set 0's node list, whichever set receives the selector.
    set.selector = ksetbld2(s.pool, s.host, s.rate, klen, e->set(0).nodes, map, prefix, prefix, CoreStrg("OUTPUT"),
                            s.folder, 0, fadein, fadeout);
    if (set.selector == nullptr) return dynRefuse(s, CoreStrg("kernel set refused or absent: ") + prefix);
    for (CoreHndl<CoreScnv>& c : set.conv) {
      // The partitioned engine has no fixed plan for single frames; the
      // variable-block plan does the same for calls of one frame.
      auto* conv = new CoreScnf(s.pool, klen, block, ProcConst::integer(s, 12), ProcConst::integer(s, 13),
                                variable || block == 1);
      // The handle takes the convolver before the check, so a refusal releases it together with
      // the engine.
      c = CoreHndl<CoreScnv>(conv);
      if (!conv->usable()) return dynRefuse(s, CoreStrg("convolver refused its settings, block ") + CoreStrg(block));
    }
  }
  e->setup(v.gets(CoreStrg("INPUT")), v.gets(CoreStrg("OUTPUT")), s.rate, ProcConst::val(s, 27),
           ProcConst::val(s, 28), s.pool, block);
  // The convolvers add no delay: an impulse leaves after the instance's
  // gathering of a block (none in variable blocks) and the kernel's offset.
  return offset + (variable ? 0 : s.frames - 1);
}

}  // namespace

int32_t ProcFirdynamic::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  // Frees the engine of an earlier init, which would otherwise leak, or stay in use after a
  // refusal.
  dynDrop(s);
  try {
    return dynBuild(s);
  } catch (const CoreAnsx&) {
    return dynRefuse(s, CoreStrg("parameter document not read"));
  } catch (...) {
    dynDrop(s);
    throw;
  }
}

void ProcFirdynamic::release(void* state, const CoreMdef*) { dynDrop(CoreMstb::of(state)); }

void ProcFirdynamic::update(void*, const CoreMdef*, double, int32_t) {}

bool ProcFirdynamic::outputs(void*, const CoreMdef*) { return false; }

void ProcFirdynamic::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto* e = static_cast<CoreDfir*>(CoreMstb::of(state).priv0);
  auto** ch = static_cast<double**>(channels);
  // A refused init leaves priv0 null; the channels then pass through unchanged.
  if (e == nullptr || ch == nullptr || frames < 1) return;
  e->procs(ch, frames);
}

CoreHndl<CoreMdef> ProcFirdynamic::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "simplefirdynamic") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process));
}
