#pragma once
// heapInUse: the bytes the process's heap has handed out and not taken back
// yet, every thread's, for tests that bound what an object holds (the
// difference across its making). Plain builds ask glibc (every arena, and
// the blocks it maps on their own); sanitizer builds, whose allocator
// replaces glibc's, ask the sanitizer.
#include <cstdint>

#include "tests/support/Sanitized.h"

#ifdef TV_SANITIZED
#include <cstddef>
// The sanitizer runtime's figure (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
inline int64_t heapInUse() { return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()); }
#else
#include <malloc.h>
inline int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}
#endif
