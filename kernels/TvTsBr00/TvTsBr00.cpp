/*
 * Resamples all channels with one soxr call into a scratch buffer, then copies the result over the
 * input. Since the copy comes last, every earlier return leaves the caller's samples as they were.
 * The output length is fixed before the call from the ratio, the capacity and the sample limit.
 */
#include "kernels/TvTsBr00/TvTsBr00.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int32_t unchanged(int32_t in, int32_t capacity) {
  if (in < 0 || capacity < 0) return 0;
  return std::min(in, capacity);
}

}  // namespace

extern "C" {

int32_t tmesbridge_times(double** channels, int32_t count, uint32_t rate, int32_t in,
                         int32_t capacity, double ratio, uint32_t /*options*/,
                         int32_t /*reserved*/) {
  const int32_t keep = unchanged(in, capacity);
  if (!channels || count <= 0 || in < 0 || capacity < 0) return keep;
  if (!std::isfinite(ratio) || ratio <= 0.0) return keep;
  for (int32_t c = 0; c < count; ++c)
    if (!channels[c]) return keep;
  if (ratio == 1.0 || in == 0) return keep;

  // Never read past the buffer: at most `capacity` input samples exist.
  const int32_t used = std::min(in, capacity);
  // Rounds halves up: 5 samples at ratio 0.5 give floor(2.5 + 0.5) = 3, while 1 sample at ratio
  // 0.4 gives 0.
  const double want = std::floor(static_cast<double>(used) * ratio + 0.5);
  const double cap = std::min<double>(capacity, TVTSBR00_MAX_SAMPLES);
  // The limit is applied while still in double, because a huge ratio could give a value that
  // size_t cannot hold.
  const size_t outLen = static_cast<size_t>(std::min(want, cap));
  if (outLen == 0) return 0;

  try {
    std::vector<double> out(outLen * static_cast<size_t>(count));
    std::vector<const void*> ins(static_cast<size_t>(count));
    std::vector<void*> outs(static_cast<size_t>(count));
    for (int32_t c = 0; c < count; ++c) {
      ins[c] = channels[c];
      // The _S formats take one pointer per channel, so each channel gets its own run of outLen
      // samples.
      outs[c] = out.data() + static_cast<size_t>(c) * outLen;
    }
    const double inRate = rate > 0 ? static_cast<double>(rate) : 1.0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t done = 0;
    const soxr_error_t err =
        soxr_oneshot(inRate, inRate * ratio, static_cast<unsigned>(count), ins.data(),
                     static_cast<size_t>(used), nullptr, outs.data(), outLen, &done, &io,
                     &quality, &runtime);
    if (err) return keep;
    // soxr may deliver fewer samples than outLen, so only those are copied and counted.
    done = std::min(done, outLen);
    for (int32_t c = 0; c < count; ++c)
      std::memcpy(channels[c], outs[c], done * sizeof(double));
    return static_cast<int32_t>(done);
  } catch (...) {  // no memory for the output: leave the buffers as they are
    return keep;
  }
}

}  // extern "C"
