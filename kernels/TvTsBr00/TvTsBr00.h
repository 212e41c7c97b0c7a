#pragma once
// TvTsBr00: the ratio resampler the engine imports by name. Plain C interface.
#include <stddef.h>
#include <stdint.h>

#if defined(TVTSBR00_BUILD)
#define TVTSBR00_API __attribute__((visibility("default")))
#else
#define TVTSBR00_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Longest output, in samples per channel, that one call produces.
#define TVTSBR00_MAX_SAMPLES (INT32_C(1) << 28)

// tmesbridge_times: time-scale by ratio: resamples each of the `count`
// channels in place, band-limited, so that `in` samples become
// round(in x ratio) samples (never more than `capacity`, the size of every
// channel buffer) and returns that output count. `rate` is the input sample
// rate (0 is read as 1); `options` and `reserved` are accepted as given. A
// ratio of exactly 1 returns `in` unchanged. Invalid arguments (null
// pointers, no channels, a ratio that is not finite and positive, counts out
// of range) or a failure inside leave the buffers untouched and return
// min(in, capacity), or 0 when either is negative.
TVTSBR00_API int32_t tmesbridge_times(double** channels, int32_t count, uint32_t rate,
                                      int32_t in, int32_t capacity, double ratio,
                                      uint32_t options, int32_t reserved);

#ifdef __cplusplus
}
#endif
