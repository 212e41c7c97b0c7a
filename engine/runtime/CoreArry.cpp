/*
 * Computes slot capacities and reallocates storage for the array template, reporting failure as
 * std::bad_alloc.
 */
#include "engine/runtime/CoreArry.h"

#include <limits>
#include <new>

#include "engine/platform/Alloc.h"

namespace arry {

int32_t growcap(int32_t cap, int32_t reserve, int64_t n, std::size_t slotBytes) {
  int64_t next = cap;
  // Rounds the shortfall up to whole steps of 4: cap 4 and n 6 give 4 + 5 / 4 * 4 = 8.
  if (next < n) next += (n - next + 3) / 4 * 4;
  if (next < reserve) next = reserve;
  if (next > std::numeric_limits<int32_t>::max() ||
      static_cast<uint64_t>(next) > std::numeric_limits<std::size_t>::max() / slotBytes)
    throw std::bad_alloc();
  return static_cast<int32_t>(next);
}

void* regrow(void* items, int32_t slots, std::size_t slotBytes) {
  void* p = plat::reallocRetry(items, static_cast<std::size_t>(slots) * slotBytes, plat::kAllocTries);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace arry
