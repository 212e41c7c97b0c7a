#pragma once
// TvExBr00: the limiter and oversampler the engine imports by name. Plain C
// interface. Every entry accepts a null handle and then does nothing.
#include <stdint.h>

#if defined(TVEXBR00_BUILD)
#define TVEXBR00_API __attribute__((visibility("default")))
#else
#define TVEXBR00_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Largest block and largest oversampling factor accepted at creation.
#define TVEXBR00_MAX_FRAMES (INT32_C(1) << 20)
#define TVEXBR00_MAX_FACTOR INT32_C(16)

// ---------------------------------------------------------------- limiter
//
// A feed-forward peak limiter on channels 0 and 1. At factor 1 it works
// without look-ahead (delay 0): each sample's gain is at most ceiling / peak,
// so no output exceeds the ceiling. At any factor above 1 it looks 6 samples
// ahead (delay exactly 6 samples) and ramps the gain down over those 6
// samples before a peak instead of stepping it. Gain recovers exponentially
// with the release time.
//
// Controls (extrbridge_hlmtr):
//   1  ceiling, dBFS (at most +24)
//   2  stereo link, 0 (each channel on its own peak) .. 1 (both channels on
//      the louder one); clamped to 0..1
//   3  input gain, dB (-60 .. +60), applied before the limiter
//   4  release time, ms (clamped to 0.1 .. 10000)
// Defaults: ceiling 0 dBFS, link 1, input gain 0 dB, release 50 ms.
// Option byte (extrbridge_hlmti): non-zero clips every output sample at the
// ceiling after limiting (guards against rounding right at the ceiling).

// extrbridge_hlmti: creates a limiter for `channels` (must be 2) channels,
// blocks of up to `frames` frames (any count is accepted later; 1 ..
// TVEXBR00_MAX_FRAMES), `rate` Hz (1 .. 10 000 000) and `factor` (1 ..
// TVEXBR00_MAX_FACTOR), writes its handle into *slot and returns 0. Bad
// arguments or no memory write a null handle (when slot is not null) and
// return -1.
TVEXBR00_API int32_t extrbridge_hlmti(void** slot, int32_t channels, int32_t frames, int32_t rate,
                                      int32_t factor, uint8_t option);
// extrbridge_hlmtr: sets the four controls above. `params` (the caller's 32
// parameter values), `reserved` and `ctlval` are accepted and not used.
// Values that are not finite are ignored.
TVEXBR00_API void extrbridge_hlmtr(void* handle, const double* params, double reserved, double control1,
                                   double control2, double control3, double control4, double ctlval);
// extrbridge_hlmtp: limits `frames` frames of channels[0] and channels[1] in
// place. `tag` is accepted and not used. No allocation, no lock.
TVEXBR00_API void extrbridge_hlmtp(void* handle, double** channels, int32_t frames, const void* tag);
// extrbridge_hlmtg: writes the gain applied to the last processed frame, in
// dB (0 or below; the lower of the two channels), into *gain_db.
TVEXBR00_API void extrbridge_hlmtg(void* handle, double* gain_db);
// extrbridge_hlmtf: frees the limiter.
TVEXBR00_API void extrbridge_hlmtf(void* handle);

// ------------------------------------------------------------ oversampler
//
// Linear-phase polyphase oversampler (windowed-sinc interpolation and
// decimation filters). Delay at the base rate: exactly 0 samples at factor
// 1, 6 at factor 2 (3 in the up path, 3 in the down path) and 7 at any
// larger factor (3 up, 4 down).

// Block callback: (context, oversampled channel table, oversampled frames);
// works on the table in place; its result is ignored.
typedef int32_t (*extrbridge_block)(void* context, double** channels, int32_t frames);

// extrbridge_hovri: creates an oversampler for `channels` (1 .. 64)
// channels, blocks of `frames` frames (1 .. TVEXBR00_MAX_FRAMES), `rate` Hz
// (accepted as given) and factor F (1 .. TVEXBR00_MAX_FACTOR) with a non-null
// callback; writes its handle into *slot and returns 0. Bad arguments or no
// memory write a null handle (when slot is not null) and return -1.
TVEXBR00_API int32_t extrbridge_hovri(void** slot, int32_t channels, int32_t frames, int32_t rate,
                                      int32_t factor, extrbridge_block callback, void* context);
// extrbridge_hovrp: upsamples `frames` frames of every channel by F, calls
// the callback on the calling thread with (context, oversampled table,
// frames x F) and writes the downsampled result back into the channels in
// place. A call longer than the block given at creation runs in pieces of
// that block, one callback each. No allocation, no lock.
TVEXBR00_API void extrbridge_hovrp(void* handle, double** channels, int32_t frames);
// extrbridge_hovrf: frees the oversampler.
TVEXBR00_API void extrbridge_hovrf(void* handle);

#ifdef __cplusplus
}
#endif
