#pragma once
// TvTrBr00: the engine the processor "basicterra" runs, imported by name.
// Plain C interface. This build is transparent: it keeps its settings and a
// copy of the document it was given, reports a latency of 0 and leaves every
// channel it is handed as it is, for any frame count. Every entry accepts a
// null handle and then does nothing.
#include <stdint.h>

#if defined(TVTRBR00_BUILD)
#define TVTRBR00_API __attribute__((visibility("default")))
#else
#define TVTRBR00_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Largest document accepted at creation, in bytes.
#define TVTRBR00_MAX_DOCUMENT (INT32_C(1) << 28)

// trrabridge_initi: creates an engine with three integer settings
// (`setting1`, the option `flag`, `setting2`, kept as given), the sample rate
// `rate` (finite, above 0), a fourth setting `amount` (finite), the largest
// block `maxframes` (at least 1), a document of `doclen` bytes at `doc`
// (copied; null only with length 0) and `reserved` (accepted, not used).
// Writes the handle into *slot and returns 0; bad arguments or no memory
// write a null handle (when slot is not null) and return -1.
TVTRBR00_API int32_t trrabridge_initi(void** slot, int32_t setting1, int32_t flag, int32_t setting2, double rate,
                                      double amount, int32_t maxframes, const uint8_t* doc, int32_t doclen,
                                      int32_t reserved);
// trrabridge_getla: writes the engine's latency in samples (0) into *latency.
TVTRBR00_API void trrabridge_getla(void* handle, int32_t* latency);
// trrabridge_prcss: processes `frames` frames of the channel table in place;
// `tag` is accepted and not used. No allocation, no lock, no system call.
TVTRBR00_API void trrabridge_prcss(void* handle, double** channels, int32_t frames, const void* tag);
// trrabridge_freei: destroys the engine.
TVTRBR00_API void trrabridge_freei(void* handle);

#ifdef __cplusplus
}
#endif
