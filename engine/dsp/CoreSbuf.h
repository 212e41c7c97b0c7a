#pragma once
// CoreSbuf: a zero-filled sample buffer taken from a CorePool, holding
// doubles (resze) or bytes (reszb). Owned by its holder and never copied;
// the pool is a plain pointer and must outlive the buffer.
#include <cstdint>

#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreSbuf {
 public:
  CoreSbuf() = default;
  // ~CoreSbuf: gives the block back (free_).
  ~CoreSbuf() { free_(); }
  CoreSbuf(const CoreSbuf&) = delete;
  CoreSbuf& operator=(const CoreSbuf&) = delete;

  // resze: resize: makes the buffer hold n zeroed doubles from `pool`. A
  // count of 0 or less, or the count held now, changes nothing (the content
  // stays). Otherwise the old block goes back first, so a pool failure
  // (CoreAnsx) leaves the buffer empty.
  void resze(CorePool* pool, int32_t n);
  // reszb: resize bytes: the same for n bytes (FFT work areas).
  void reszb(CorePool* pool, int32_t n);
  // free_: gives the block back and empties the buffer.
  void free_() noexcept;

  int32_t count() const noexcept { return count_; }
  int32_t bytes() const noexcept { return bytes_; }
  int32_t held() const noexcept { return held_; }
  CorePool* pool() const noexcept { return pool_; }
  // view: the data as doubles (null when empty).
  double* view() const noexcept { return static_cast<double*>(view_); }
  // raw: the data as bytes (null when empty).
  void* raw() const noexcept { return view_; }

 private:
  void take(CorePool* pool, int16_t code, int32_t n, int32_t bytes);

  int32_t count_ = 0;
  int32_t bytes_ = 0;
  int32_t held_ = 0;
  void* data_ = nullptr;
  CorePool* pool_ = nullptr;
  void* view_ = nullptr;
};

// CoreSbufs: array of sample buffers; resizing destroys every buffer (blocks
// back to their pools) and makes fresh empty ones.
using CoreSbufs = CoreVect<CoreSbuf>;
