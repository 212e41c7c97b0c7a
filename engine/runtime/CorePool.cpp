/*
 * Turns typed element requests into raw blocks from the arithmetic library and takes them back.
 * alloc writes a header just below the data it returns, and giveb reads the raw address and size
 * from there, so no table of live blocks is needed. Refusals pass through fail, which logs and
 * throws. The counters use relaxed ordering because they publish no other memory.
 */
#include "engine/runtime/CorePool.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/platform/Thread.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01.h"

namespace {

constexpr CorePool::Sys kLibrarySys{&aml8u, &afr8u, &plat::sleepMs};

// Decimal text of a 64-bit number.
CoreStrg decimal(int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return CoreStrg(buf);
}

void raiseTo(std::atomic<int64_t>& field, int64_t v) noexcept {
  int64_t cur = field.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends once another thread has stored v or more.
  while (v > cur && !field.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

CorePool::CorePool() noexcept : CorePool(kLibrarySys) {}

CorePool::CorePool(const Sys& sys) noexcept : sys_(sys) {}

CorePool::~CorePool() {
  try {
    logmsg(CoreStrg("CorePool main died"), 0, 7);
  } catch (...) {
    // a teardown line that cannot be built is dropped
  }
}

int32_t CorePool::width(int16_t code) noexcept {
  switch (code) {
    case 0:
    case 8: return 8;
    case 1:
    case 2:
    case 3: return 4;
    case 4:
    case 5: return 1;
    case 6: return 2;
    default: return 0;
  }
}

void* CorePool::alloc(int16_t code, int32_t count, CoreStrg /*name*/) {
  // Widening before the multiply keeps the sum exact: 300,000,000 doubles give 2,400,000,032,
  // which the INT32_MAX test refuses.
  const int64_t size = int64_t{width(code)} * count + kExtra;
  if (count < 0 || size > INT32_MAX) fail(size);
  if (limitOn_.load(std::memory_order_relaxed) &&
      allocated_.load(std::memory_order_relaxed) > limit_.load(std::memory_order_relaxed))
    fail(size);

  auto bytes = static_cast<std::size_t>(size);
  void* raw = sys_.alloc(bytes);
  for (int retry = 0; raw == nullptr && retry < kRetries; ++retry) {
    raw = sys_.alloc(bytes);
    sys_.sleep(kRetryWaitMs);
  }
  if (raw == nullptr) fail(size);

  std::memset(raw, 0, bytes);
  // Data starts 17 to 32 bytes past raw, within kExtra: raw 0x1008 puts the header at 0x1010 and
  // the data at 0x1020.
  auto* head = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(raw) + 16) & ~std::uintptr_t{15});
  std::memcpy(head, &raw, sizeof raw);
  std::memcpy(head + 8, &size, sizeof size);

  // fetch_add returns the earlier total, so size is added again to get the total this request
  // reached.
  raiseTo(peak_, allocated_.fetch_add(size, std::memory_order_relaxed) + size);
  raiseTo(largest_, size);
  return head + 16;
}

void CorePool::giveb(void* data) noexcept {
  if (data == nullptr) return;
  const unsigned char* head = static_cast<unsigned char*>(data) - 16;
  void* raw;
  int64_t size;
  // Both fields are copied out before the free, since the header lies inside the raw block.
  std::memcpy(&raw, head, sizeof raw);
  std::memcpy(&size, head + 8, sizeof size);
  allocated_.fetch_sub(size, std::memory_order_relaxed);
  sys_.free(raw);
}

void CorePool::stats() const {
  logmsg(CoreStrg("max mem alloc: ") + decimal(peak()), 0, 2);
  logmsg(CoreStrg("max mem reqst: ") + decimal(largest()), 0, 2);
  logmsg(CoreStrg("memory alloct: ") + decimal(allocated()), 0, 2);
}

void CorePool::limit(int64_t bytes, bool on) noexcept {
  limit_.store(bytes, std::memory_order_relaxed);
  limitOn_.store(on, std::memory_order_relaxed);
}

void CorePool::fail(int64_t size) {
  CoreStrg message = CoreStrg("Memory request failed ") + decimal(size);
  logerr(message, 1);
  stats();
  throw CoreAnsx(message);
}
