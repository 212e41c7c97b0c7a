#include "engine/runtime/ThreadToken.h"

#include <atomic>

namespace {
std::atomic<uint32_t> nextToken{1};
thread_local uint32_t mine = 0;
}  // namespace

uint32_t threadToken() noexcept {
  if (mine == 0) {
    uint32_t t = nextToken.fetch_add(1, std::memory_order_relaxed);
    if (t == 0) t = nextToken.fetch_add(1, std::memory_order_relaxed);  // skip 0 after a wrap
    mine = t;
  }
  return mine;
}
