/*
 * Replaces global allocation operators with a counting pair over malloc and free. Each new form
 * here ends in take and each delete form in give, which keeps the block count balanced. The two
 * totals are shared by all threads, while the failure countdown is per thread.
 */
#include "tests/documents/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> liveBlocks{0};
std::atomic<std::int64_t> bytesAsked{0};
thread_local std::int64_t countdown = 0;

void* take(std::size_t n) {
  // With countdown at 2, the first request lowers it to 1 and succeeds; the second reaches 0 and
  // throws before anything is counted, leaving the hook off.
  if (countdown > 0 && --countdown == 0) throw std::bad_alloc();
  // A zero-byte request must still yield a non-null pointer, yet adds 0 to bytesAsked.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  bytesAsked.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return p;
}

void give(void* p) noexcept {
  if (p == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace countnew {

std::int64_t live() noexcept { return liveBlocks.load(std::memory_order_relaxed); }
std::int64_t requested() noexcept { return bytesAsked.load(std::memory_order_relaxed); }
void failAt(std::int64_t n) noexcept { countdown = n < 0 ? 0 : n; }
bool pending() noexcept { return countdown > 0; }

}  // namespace countnew

void* operator new(std::size_t n) { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
// The other plain forms go through the same pair, so that every block is
// given back by the routine that matches the one that made it.
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // An exception leaving this noexcept function would terminate the program, so a chosen failure
  // becomes null.
  try {
    return take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return take(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete[](void* p) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
