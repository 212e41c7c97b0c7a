#include "engine/runtime/RuntimeTexts.h"

#include <atomic>

namespace {
// Constant-initialised, so it is usable while the constants are built and
// released, before and after every other global object.
std::atomic<const RuntimeTexts*> boundTexts{nullptr};
}  // namespace

const RuntimeTexts* rtbind(const RuntimeTexts* texts) noexcept {
  return boundTexts.exchange(texts, std::memory_order_acq_rel);
}

const RuntimeTexts* rttexts() noexcept { return boundTexts.load(std::memory_order_acquire); }
