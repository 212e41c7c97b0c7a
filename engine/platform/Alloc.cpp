/*
 * Retries a failing realloc at once, with per-thread counters that let tests make chosen attempts
 * fail.
 */
#include "engine/platform/Alloc.h"

#include <cstdlib>

namespace plat {

namespace {
thread_local int failuresLeft = 0;
thread_local int passesLeft = 0;
}

void failNextAllocs(int count) noexcept { failAllocsAfter(0, count); }

void failAllocsAfter(int skip, int count) noexcept {
  passesLeft = skip < 0 ? 0 : skip;
  failuresLeft = count < 0 ? 0 : count;
}

bool allocFailuresPending() noexcept { return failuresLeft > 0; }

void* reallocRetry(void* old, std::size_t bytes, int tries) noexcept {
  if (bytes == 0) bytes = 1;  // realloc(p, 0) may free p; never ask for that
  for (int i = 0; i < tries; ++i) {
    // Skipped attempts are used up before failures begin: skip 1 and count 2 let one attempt
    // through, then fail two.
    if (passesLeft > 0) {
      --passesLeft;
    } else if (failuresLeft > 0) {
      --failuresLeft;
      continue;
    }
    if (void* p = std::realloc(old, bytes)) return p;
  }
  return nullptr;
}

}  // namespace plat
