/*
 * Makes a CoreOvsm from the stored settings, runs it for processors that keep it in priv0, and
 * switches it to sub-blocks when asked.
 */
#include "engine/processors/OvsmSetup.h"


CoreOvsm* OvsmSetup::build(CoreHndl<CorePool> pool, const double* kernel, int32_t length, int32_t* latency) const {
  if (latency != nullptr) *latency = 0;
  const int32_t f = factor < 1 ? 1 : factor;
  // Both refusals come before the allocation, so nothing has to be freed, and the latency already
  // reads 0.
  if (f > CoreOvsm::kBuffer || callback == nullptr) return nullptr;
  if (f > 1 && (kernel == nullptr || length < f)) return nullptr;
  auto* o = new CoreOvsm(pool);
  o->setup(inputs, rate, frames, f, callback, context, stage1, stage2, stage3, firstFlag, secondFlag, mixOff,
           outputs, minimum);
  // At factor 1 the kernel is optional: a null one goes in with length 0.
  const int32_t l = o->prepr(kernel != nullptr && length > 0 ? length : 0, kernel);
  if (latency != nullptr) *latency = f > 1 ? l : 0;
  return o;
}

void OvsmSetup::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto** ch = static_cast<double**>(channels);
  if (state == nullptr || ch == nullptr || frames < 1) return;
  auto* o = static_cast<CoreOvsm*>(static_cast<CoreMstb*>(state)->priv0);
  if (o != nullptr) o->procs(ch, frames);
}

void OvsmSetup::subblocks(CoreMstb& s, CoreOvsm& o, bool allowed, int32_t length) {
  if (s.subblk && allowed && length >= 1) {
    s.subblk_on = 1;
    o.rsize(length);
    s.wlen = length;
  } else {
    s.subblk_on = 0;
  }
}
