/*
 * Keeps a message field's byte size, element count and pool storage in step; size changes go
 * through resze, which allocates only when the capacity held is too small.
 */
#include "engine/remote/CoreRfld.h"

#include <cstring>

namespace {
// The pool's type code of byte storage.
constexpr int16_t kPoolBytes = 5;
}  // namespace

CoreRfld::CoreRfld(CoreHndl<CorePool> pool, int16_t kind) : pool_(pool), kind_(kind), width_(widthOf(kind)) {}

int32_t CoreRfld::widthOf(int16_t kind) noexcept { return kind == kText ? 1 : CorePool::width(kind); }

void CoreRfld::resze(int32_t n) {
  if (capacity_ >= n) return;
  try {
    store_.alloc(pool_, kPoolBytes, n, CoreStrg());
  } catch (...) {
    // Cleared before the error goes on, so that no size outlives its storage.
    capacity_ = bytes_ = count_ = 0;
    throw;
  }
  capacity_ = n;
  std::memset(store_.bytes(), 0, static_cast<std::size_t>(n));
}

void CoreRfld::setCount(int32_t n) {
  const int64_t size = int64_t{n < 0 ? 0 : n} * width_;
  resze(static_cast<int32_t>(size));
  count_ = n < 0 ? 0 : n;
  bytes_ = static_cast<int32_t>(size);
}

void CoreRfld::setBytes(int32_t n) {
  resze(n);
  // count_ is not touched here, so it need not match the bytes received.
  bytes_ = n < 0 ? 0 : n;
}
