#pragma once
// Heap allocation with the engine's retry rule: a request that fails is tried
// again immediately, up to a fixed number of attempts in a row.
#include <cstddef>

namespace plat {

// Number of immediate attempts made by reallocRetry.
inline constexpr int kAllocTries = 10;

// realloc(old, bytes) tried up to `tries` times in a row while it returns null.
// Returns null when every attempt failed; `old` is then still valid.
void* reallocRetry(void* old, std::size_t bytes, int tries = kAllocTries) noexcept;

// Test hook: while set, the next `count` attempts made through reallocRetry
// fail as if the heap were exhausted. Thread-local, so tests do not disturb
// other threads.
void failNextAllocs(int count) noexcept;

// Test hook: the next `skip` attempts succeed as usual, then the `count`
// attempts after them fail (failNextAllocs(count) is failAllocsAfter(0,
// count)). Thread-local as well.
void failAllocsAfter(int skip, int count) noexcept;

// allocFailuresPending: attempts set to fail by the hooks above that have
// not been made yet on this thread.
bool allocFailuresPending() noexcept;

}  // namespace plat
