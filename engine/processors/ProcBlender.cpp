/*
 * Applies a stereo matrix operation to one or two channel pairs and can add the second pair into
 * the first. init reduces the mode constant to one byte and builds just the stages that mode
 * needs; update and process read the byte back to choose which stages to feed and run. The stages
 * share the operation registry in ops2, which therefore has to exist before them and is let go
 * after them.
 */
#include "engine/processors/ProcBlender.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/Denormal.h"
#include "engine/modulation/CoreBlnd.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/MtxrOps.h"
#include "engine/processors/ProcConst.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

constexpr int kModeByte = 0;  // processor-owned scalar byte holding the mode
// 0 to 2 equal the constant's own values, so init can cast it directly; anything else, such as -1
// or 7, becomes kNothing.
constexpr uint8_t kMain = 0, kBoth = 1, kSumOnly = 2, kNothing = 3;

CoreStrg text(const CoreMstb& s, uint32_t i) { return s.texts.count() > i ? *s.texts.at(i) : CoreStrg(""); }

CoreBlnd* stage(const CoreMstb& s, uint32_t opText) {
  CoreBlnd* b = new CoreBlnd(CoreStrg(""), s.ops2, s.msrc);
  b->setup(CoreStrg(""), CoreStrg(""), text(s, opText), kwNULL);
  return b;
}

// input: parameter p as a stage input: 2p - 1 with p and the result flushed.
double input(const CoreMstb& s, uint32_t p) {
  // Maps 0..1 to -1..1, so 0.5 gives 0; a parameter the block does not have reads as -1, the same
  // as a parameter at 0.
  return s.params.count() > p ? flushd(2.0 * flushd(*s.params.at(p)) - 1.0) : -1.0;
}

void runStage(void* stagePtr, double* l, double* r, int32_t n) {
  CoreBlnd* b = static_cast<CoreBlnd*>(stagePtr);
  if (b == nullptr) return;
  for (int32_t k = 0; k < n; ++k) b->procs(l[k], r[k]);
}

}  // namespace

CoreHndl<CoreMdef> ProcBlender::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "basicblender") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg("basicblender"), CoreStrg("basicblender"), &init, &release,
                                         &update, &meter, &process));
}

int32_t ProcBlender::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t mode = ProcConst::integer(s, 2);
  const uint8_t m = mode >= 0 && mode <= 2 ? static_cast<uint8_t>(mode) : kNothing;
  s.pscal[kModeByte] = m;
  // Must come before the stage() calls below, which hand this registry to each new stage.
  s.ops2 = MtxrOps::make();
  s.priv0 = nullptr;
  s.priv1 = nullptr;
  if (m == kBoth) s.priv1 = stage(s, 1);
  if (m == kMain || m == kBoth) s.priv0 = stage(s, 0);
  return 0;
}

void ProcBlender::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreBlnd*>(s.priv1);
  delete static_cast<CoreBlnd*>(s.priv0);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
  s.ops2 = CoreHndl<CoreMtxr>();
}

void ProcBlender::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  const uint8_t m = s.pscal[kModeByte];
  if (m == kBoth && s.priv1 != nullptr) static_cast<CoreBlnd*>(s.priv1)->evalu(input(s, 2), input(s, 3));
  if ((m == kMain || m == kBoth) && s.priv0 != nullptr) {
    static_cast<CoreBlnd*>(s.priv0)->evalu(input(s, 0), input(s, 1));
  }
}

bool ProcBlender::meter(void*, const CoreMdef*) { return false; }

void ProcBlender::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  double** w = static_cast<double**>(channels);
  const uint8_t m = s.pscal[kModeByte];
  if (m == kNothing || frames <= 0) return;
  if (m == kBoth) runStage(s.priv1, w[2], w[3], frames);
  if (m == kMain || m == kBoth) runStage(s.priv0, w[0], w[1], frames);
  if (m == kBoth || m == kSumOnly) {
    // __restrict promises the compiler that the main and side-chain buffers do not overlap;
    // passing the same array for both pairs would break this loop.
    double* __restrict l = w[0];
    double* __restrict r = w[1];
    const double* __restrict sl = w[2];
    const double* __restrict sr = w[3];
    for (int32_t k = 0; k < frames; ++k) {
      l[k] += sl[k];
      r[k] += sr[k];
    }
  }
}
