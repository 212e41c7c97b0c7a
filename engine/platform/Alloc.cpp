#include "engine/platform/Alloc.h"

#include <cstdlib>

namespace plat {

namespace {
thread_local int failuresLeft = 0;
}

void failNextAllocs(int count) noexcept { failuresLeft = count < 0 ? 0 : count; }

void* reallocRetry(void* old, std::size_t bytes, int tries) noexcept {
  if (bytes == 0) bytes = 1;  // realloc(p, 0) may free p; never ask for that
  for (int i = 0; i < tries; ++i) {
    if (failuresLeft > 0) {
      --failuresLeft;
      continue;
    }
    if (void* p = std::realloc(old, bytes)) return p;
  }
  return nullptr;
}

}  // namespace plat
