#include "TvArBr01.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
thread_local int32_t failuresLeft = 0;
}

extern "C" {

void* aml8u(size_t bytes) {
  if (failuresLeft > 0) {
    --failuresLeft;
    return nullptr;
  }
  // No object may be larger than PTRDIFF_MAX; refuse such sizes at once.
  if (bytes > static_cast<size_t>(PTRDIFF_MAX)) return nullptr;
  if (bytes == 0) bytes = 1;
  void* p = nullptr;
  if (posix_memalign(&p, TVARBR01_ALIGN, bytes) != 0) return nullptr;
  std::memset(p, 0, bytes);
  return p;
}

void afr8u(void* block) { std::free(block); }

void aml8uFailNext(int32_t count) { failuresLeft = count > 0 ? count : 0; }

}  // extern "C"
