#include "engine/dsp/CoreSbuf.h"

#include "engine/runtime/CoreAnsx.h"

void CoreSbuf::take(CorePool* pool, int16_t code, int32_t n, int32_t bytes) {
  free_();
  if (pool == nullptr) throw CoreAnsx(CoreStrg(""));
  // The pool zero-fills every block and refuses sizes beyond 32 bits.
  data_ = pool->alloc(code, n, CoreStrg(""));
  view_ = data_;
  pool_ = pool;
  count_ = n;
  bytes_ = bytes;
  held_ = bytes;
}

void CoreSbuf::resze(CorePool* pool, int32_t n) {
  if (n <= 0 || n == count_) return;
  // Doubles are taken with the 8-byte element code so that the byte size is
  // computed in 64 bits by the pool; the block is the same as n x 8 bytes.
  const int64_t bytes = int64_t{n} * 8;
  take(pool, 0, n, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes));
}

void CoreSbuf::reszb(CorePool* pool, int32_t n) {
  if (n <= 0 || n == count_) return;
  take(pool, 5, n, n);
}

void CoreSbuf::free_() noexcept {
  if (data_ != nullptr && pool_ != nullptr) pool_->giveb(data_);
  data_ = nullptr;
  view_ = nullptr;
  pool_ = nullptr;
  count_ = 0;
  bytes_ = 0;
  held_ = 0;
}
