#pragma once
// CorePool: the memory pool. Hands out zero-filled, 16-byte-aligned blocks of
// typed elements taken from the arithmetic library's aligned allocator, keeps
// byte statistics and can refuse requests above a byte limit. Owners share a
// pool through CoreHndl<CorePool>; every holder of a block keeps a handle, so
// the pool outlives its blocks.
//
// Block layout: the allocator's raw block has width x count + 32 bytes and is
// zeroed whole. The 16-byte header sits at (raw + 16) rounded down to a
// multiple of 16 and holds the raw address and the block size; the data
// follows the header. Sizes and statistics are 64-bit; a request with a
// negative count or a block size above INT32_MAX is refused through the normal
// failure path, so it can never turn into a small block.
//
// A request the allocator cannot serve is retried 5 times, 100 ms apart; then
// the error "Memory request failed <size>" and the statistics are logged and
// CoreAnsx is thrown with that text. The counters are atomic: any number of
// threads may allocate and give back at once, without a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CorePool {
 public:
  // The outside services a pool calls; tests replace them.
  struct Sys {
    void* (*alloc)(std::size_t bytes);  // a block of at least `bytes`, or null
    void (*free)(void* raw);            // takes back what alloc returned
    void (*sleep)(int32_t ms);          // waits between retries
  };
  // Allocator retries after the first failed attempt, and the wait after each.
  static constexpr int kRetries = 5;
  static constexpr int32_t kRetryWaitMs = 100;
  // Bytes every block carries beyond its elements (alignment slack + header).
  static constexpr int32_t kExtra = 32;

  // CorePool: statistics at 0, no limit, the arithmetic library's allocator.
  CorePool() noexcept;
  explicit CorePool(const Sys& sys) noexcept;
  // Teardown: logs "CorePool main died" (depth 0, level 7). Blocks still out
  // are not touched.
  ~CorePool();
  CorePool(const CorePool&) = delete;
  CorePool& operator=(const CorePool&) = delete;

  // width: bytes per element of a type code (0, 8: 8; 1-3: 4; 4, 5: 1; 6: 2;
  // 7 and any other: 0).
  static int32_t width(int16_t code) noexcept;

  // alloc: a zeroed, 16-byte-aligned block with room for `count` elements of
  // type `code`. The name is accepted and dropped. Throws CoreAnsx.
  void* alloc(int16_t code, int32_t count, CoreStrg name);
  // giveb: gives a block back: the pool's count drops by the size in the
  // block's header and the raw block is freed. Null is ignored.
  void giveb(void* data) noexcept;
  // stats: logs "max mem alloc: " peak, "max mem reqst: " largest and
  // "memory alloct: " allocated (depth 0, level 2).
  void stats() const;

  // limit: sets the byte limit and whether it applies. While it applies, a
  // request fails at once when the bytes already out exceed the limit.
  void limit(int64_t bytes, bool on) noexcept;

  int64_t allocated() const noexcept { return allocated_.load(std::memory_order_relaxed); }
  int64_t peak() const noexcept { return peak_.load(std::memory_order_relaxed); }
  int64_t largest() const noexcept { return largest_.load(std::memory_order_relaxed); }
  // lock: the pool's own lock, for owners that need one; the pool's
  // operations do not take it.
  CoreSema& lock() noexcept { return lock_; }

 private:
  [[noreturn]] void fail(int64_t size);

  std::atomic<int64_t> limit_{0};
  std::atomic<int64_t> allocated_{0};
  std::atomic<int64_t> peak_{0};
  std::atomic<int64_t> largest_{0};
  std::atomic<bool> limitOn_{false};
  CoreSema lock_;
  Sys sys_;
};
