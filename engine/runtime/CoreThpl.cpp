/*
 * Spreads jobs over the workers in turn and waits for a batch on the shared done counter.
 */
#include "engine/runtime/CoreThpl.h"

CoreThpl::CoreThpl() : done_(new CoreThdn()) {}

void CoreThpl::init(int32_t n) {
  // Stays 0 until every worker exists; if making one throws, post runs jobs inline.
  n_ = 0;
  const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0u;
  workers_.resize(count);
  for (uint32_t i = 0; i < count; ++i) *workers_.at(i) = CoreHndl<CoreThqu>(new CoreThqu(done_));
  n_ = static_cast<int32_t>(count);
}

void CoreThpl::post(CoreThwk* job) {
  if (n_ < 1) {
    runjob(job, *done_);
    return;
  }
  const uint32_t i = posts_.fetch_add(1, std::memory_order_relaxed) % static_cast<uint32_t>(n_);
  (*workers_.at(i))->push(job);
}

void CoreThpl::wait() noexcept {
  CoreThdn& d = *done_;
  // For 3 jobs the count goes from -2 to 1.
  plat::Event& extra = d.extra->event();
  while (!d.lock.tryac()) extra.waitReset(1);
}
