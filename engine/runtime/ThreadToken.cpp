#include "engine/runtime/ThreadToken.h"

#include <atomic>

namespace {
std::atomic<uint32_t> nextToken{1};
// Placed at load time: the first call on a host's audio thread allocates
// nothing (a dynamically placed one is allocated on the thread's first use).
thread_local uint32_t mine [[gnu::tls_model("initial-exec")]] = 0;
}  // namespace

uint32_t threadToken() noexcept {
  if (mine == 0) {
    uint32_t t = nextToken.fetch_add(1, std::memory_order_relaxed);
    if (t == 0) t = nextToken.fetch_add(1, std::memory_order_relaxed);  // skip 0 after a wrap
    mine = t;
  }
  return mine;
}
