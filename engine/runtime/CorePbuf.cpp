#include "engine/runtime/CorePbuf.h"

#include "engine/runtime/CoreAnsx.h"

void CorePbuf::alloc(CoreHndl<CorePool> pool, int16_t code, int32_t count, CoreStrg name) {
  free_();
  if (count <= 0) return;
  if (!pool.valid()) throw CoreAnsx(CoreStrg("Memory request without a pool"));
  // The block is taken before anything is stored, so a failure leaves the
  // buffer empty rather than counting elements it does not have.
  data_ = pool->alloc(code, count, name);
  count_ = count;
  pool_ = pool;
}

void CorePbuf::allcb(CoreHndl<CorePool> pool, int32_t count, CoreStrg name) { alloc(pool, 5, count, name); }

void CorePbuf::allcz(CoreHndl<CorePool> pool, int32_t count, CoreStrg name) {
  alloc(pool, 0, count, name);
  double* d = dbl();
  for (int32_t i = 0; i < count_; ++i) d[i] = 0.0;
}

void CorePbuf::free_() noexcept {
  if (count_ == 0) return;
  if (data_ != nullptr) pool_->giveb(data_);
  data_ = nullptr;
  count_ = 0;
  try {
    pool_.reset();
  } catch (...) {
    // no memory for a fresh empty handle: the buffer keeps the old one, which
    // only delays the pool's end until the buffer is reused or destroyed
  }
}
