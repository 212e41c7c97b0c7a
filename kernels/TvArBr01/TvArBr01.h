#pragma once
// TvArBr01: the arithmetic library the engine imports by name. Plain C
// interface; every entry is safe to call from any thread.
#include <stddef.h>
#include <stdint.h>

#if defined(TVARBR01_BUILD)
#define TVARBR01_API __attribute__((visibility("default")))
#else
#define TVARBR01_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Alignment of every block aml8u returns, in bytes.
#define TVARBR01_ALIGN 32

// aml8u: aligned allocation: a block of at least `bytes` bytes (a request of 0
// gets a block of its own), aligned to TVARBR01_ALIGN and filled with zeros.
// Null when no memory can be had.
TVARBR01_API void* aml8u(size_t bytes);

// afr8u: frees a block by the raw address aml8u returned; null is ignored.
TVARBR01_API void afr8u(void* block);

// aml8uFailNext: test hook. The next `count` calls of aml8u made by the
// calling thread return null as if memory were exhausted (0 or less clears).
TVARBR01_API void aml8uFailNext(int32_t count);

#ifdef __cplusplus
}
#endif
