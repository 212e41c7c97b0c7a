#pragma once
// CorePbuf: a pooled buffer: owns at most one block of a CorePool together
// with a handle to that pool. Empty: count 0, no data, an empty pool handle;
// holding: count > 0, the data and the pool's handle. A new allocation always
// passes through empty first, so a buffer never holds two blocks, and a failed
// allocation leaves it empty.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CorePbuf {
 public:
  CorePbuf() = default;
  // ~CorePbuf: gives the block back (free_).
  ~CorePbuf() { free_(); }
  CorePbuf(const CorePbuf&) = delete;
  CorePbuf& operator=(const CorePbuf&) = delete;

  // alloc: frees what the buffer holds, then, when count > 0, takes `count`
  // elements of type `code` from `pool`. A count of 0 or less leaves it empty
  // without calling the allocator. Throws CoreAnsx (the buffer stays empty),
  // also when `pool` is an empty handle.
  void alloc(CoreHndl<CorePool> pool, int16_t code, int32_t count, CoreStrg name);
  // allcb: alloc of a byte buffer (type code 5).
  void allcb(CoreHndl<CorePool> pool, int32_t count, CoreStrg name);
  // allcz: alloc of doubles (type code 0), every element set to 0.0.
  void allcz(CoreHndl<CorePool> pool, int32_t count, CoreStrg name);
  // free_: gives the block back to its pool and empties the buffer; nothing
  // happens to an empty buffer.
  void free_() noexcept;

  int32_t count() const noexcept { return count_; }
  void* data() const noexcept { return data_; }
  // dbl: the data as doubles (buffers of type code 0).
  double* dbl() const noexcept { return static_cast<double*>(data_); }
  // bytes: the data as bytes (buffers of type code 5).
  unsigned char* bytes() const noexcept { return static_cast<unsigned char*>(data_); }
  const CoreHndl<CorePool>& pool() const noexcept { return pool_; }

 private:
  int32_t count_ = 0;
  void* data_ = nullptr;
  CoreHndl<CorePool> pool_;
};
