#pragma once
// Test hook on the global operator new of the documents test program: counts
// the blocks it hands out that are not yet deleted and the bytes asked for, and can make one chosen
// request of the calling thread fail with std::bad_alloc. Used to prove that
// a reader whose allocation fails part-way frees every node it made.
#include <cstdint>

namespace countnew {

// live: blocks from operator new not yet given back (all threads).
std::int64_t live() noexcept;
// requested: bytes asked of operator new since the program started (all
// threads); the difference over a call is what the call allocated.
std::int64_t requested() noexcept;
// failAt: the n-th operator new request of this thread from now on throws
// std::bad_alloc (n >= 1); 0 turns the hook off.
void failAt(std::int64_t n) noexcept;
// pending: the chosen failure has not happened yet.
bool pending() noexcept;

}  // namespace countnew
