#include "engine/processors/ProcAutogain.h"

#include <algorithm>
#include <cstring>

#include "engine/blocks/CoreAgbl.h"
#include "engine/documents/CoreXset.h"
#include "engine/documents/StrBytes.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/OvsmSetup.h"

namespace {

CoreAgbl* block(void* state) { return static_cast<CoreAgbl*>(CoreMstb::of(state).priv1); }

// Processor-owned scalar byte of the state block.
constexpr int kTarget = 0;
// Work channels a processor may read.
constexpr int32_t kWorkChannels = 6;
// The published output is the current gain scaled into 0..1.
constexpr double kPublishScale = 1.0 / CoreAgbl::kFixedScale;

// The oversampler's block callbacks, on the oversampled channels.
int32_t referenceBlock(void* context, double** chans, int32_t n) {
  if (CoreAgbl* b = block(context)) b->procr(chans, n, b->n());
  return 0;
}
int32_t targetBlock(void* context, double** chans, int32_t n) {
  if (CoreAgbl* b = block(context)) b->proct(chans, n);
  return 0;
}

// The parameter document's text: document 0 up to its first NUL, read under
// the document's lock.
CoreStrg documentText(CoreMstb& s) {
  CoreSema& lock = *s.locks.at(0);
  lock.acqre();
  CoreStrg text("");
  try {
    const CoreVect<uint8_t>& d = *s.docs.at(0);
    text = strbytes(d.count() ? d.at(0) : nullptr, static_cast<int32_t>(d.count()));
  } catch (...) {
    lock.relse();
    throw;
  }
  lock.relse();
  return text;
}

}  // namespace

int32_t ProcAutogain::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t f = std::max(1, ProcConst::integer(s, 2));
  const int32_t n = ProcConst::integer(s, 3);
  const bool target = ProcConst::integer(s, 5) != 0;
  // The reference loop reads 2n work channels, the target loop n.
  if (n < 1 || n > kWorkChannels) return -1;
  const int32_t inputs = target ? n : 2 * n;
  if (inputs > kWorkChannels) return -1;
  s.pscal[kTarget] = target ? 1 : 0;
  // The settings first: a document the reader refuses throws before
  // anything is built.
  const CoreXset view(documentText(s), CoreStrg("CONTENT"));
  CoreStrg gainout = view.gets(CoreStrg("GAINOUT"));
  if (gainout == CoreStrg("NULL")) gainout = CoreStrg("0;");

  OvsmSetup o;
  o.inputs = inputs;
  o.rate = s.rate;
  o.frames = s.frames;
  o.factor = f;
  o.callback = target ? &targetBlock : &referenceBlock;
  o.context = state;
  o.stage1 = ProcConst::integer(s, 11);
  o.stage2 = ProcConst::integer(s, 12);
  o.stage3 = ProcConst::integer(s, 13);
  o.firstFlag = ProcConst::integer(s, 16) != 0;
  o.secondFlag = ProcConst::integer(s, 15) != 0 && !s.subblk;
  o.outputs = n;
  // The filter kernel is the module's first wave.
  const CoreVect<double>& w = *s.waves.at(0);
  int32_t latency = 0;
  CoreOvsm* ovsm = o.build(s.pool, w.count() ? w.at(0) : nullptr, static_cast<int32_t>(w.count()), &latency);
  if (ovsm == nullptr) return -1;
  s.priv0 = ovsm;

  if (s.subblk && f > 1) {
    s.subblk_on = 1;
    ovsm->rsize(ProcConst::integer(s, 11));
    s.wlen = ProcConst::integer(s, 11);
  } else {
    s.subblk_on = 0;
  }

  auto* b = new CoreAgbl();
  s.priv1 = b;
  b->init_(static_cast<double>(s.rate), n, view.gets(CoreStrg("ATTACK")), view.gets(CoreStrg("RELEASE")),
           view.gets(CoreStrg("SMOOTH")), gainout, ProcConst::val(s, 4), ProcConst::integer(s, 6) != 0, ProcConst::integer(s, 7));

  // In fixed mode the instance gathers `frames` samples per call, which
  // delays the result by frames - 1 on top of the oversampler; in its own
  // sub-blocks the instance hands the samples on as they come.
  return latency + (s.subblk_on ? 0 : s.frames - 1);
}

void ProcAutogain::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreOvsm*>(s.priv0);
  delete static_cast<CoreAgbl*>(s.priv1);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

void ProcAutogain::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreAgbl* b = block(state);
  if (b == nullptr || s.params.count() < 5) return;
  const double* p = s.params.at(0);
  b->updte(p[0], p[1], p[2], p[3], p[4]);
}

bool ProcAutogain::outputs(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  const CoreAgbl* b = block(state);
  if (b == nullptr || s.pscal[kTarget] || b->mode() != 1 || s.outs.count() < 1) return false;
  *s.outs.at(0) = b->gain() * kPublishScale;
  return true;
}

CoreHndl<CoreMdef> ProcAutogain::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "autogain") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(
      new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &OvsmSetup::process));
}
