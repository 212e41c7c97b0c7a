#include "engine/processors/OvsmSetup.h"

CoreOvsm* OvsmSetup::build(CoreHndl<CorePool> pool, const double* kernel, int32_t length, int32_t* latency) const {
  if (latency != nullptr) *latency = 0;
  const int32_t f = factor < 1 ? 1 : factor;
  if (f > CoreOvsm::kBuffer || callback == nullptr) return nullptr;
  if (f > 1 && (kernel == nullptr || length < f)) return nullptr;
  auto* o = new CoreOvsm(pool);
  o->setup(inputs, rate, frames, f, callback, context, stage1, stage2, stage3, firstFlag, secondFlag, mixOff,
           outputs, minimum);
  const int32_t l = o->prepr(kernel != nullptr && length > 0 ? length : 0, kernel);
  if (latency != nullptr) *latency = f > 1 ? l : 0;
  return o;
}
