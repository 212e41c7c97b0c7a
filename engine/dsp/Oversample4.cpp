/*
 * Wraps a resampler for fixed 1:4 block conversion; ovs4init must run first, because ovs4run takes
 * its block limit from the buffer size set there.
 */
#include "engine/dsp/Oversample4.h"

#include <algorithm>

void ovs4init(CoreRsmp& rs, std::vector<float>& buf, float rate, int32_t block) {
  const auto r = static_cast<uint32_t>(std::max(rate, 0.0f));
  rs.setup(r, 4u * r, 1.0);
  buf.assign(static_cast<size_t>(std::max(block, 1)) * 4, 0.0f);
  // Prime the history with a block of silence; the output is dropped.
  rs.blk.in = nullptr;
  rs.blk.out = nullptr;
  rs.blk.inCount = static_cast<uint32_t>(std::max(block, 1));
  rs.blk.outCount = 4u * rs.blk.inCount;
  rs.procs();
}

int32_t ovs4run(CoreRsmp& rs, std::vector<float>& buf, const float* in, int32_t n) noexcept {
  n = std::clamp(n, 0, ovs4block(buf));
  rs.blk.in = in;
  rs.blk.out = buf.data();
  rs.blk.inCount = static_cast<uint32_t>(n);
  rs.blk.outCount = 4u * static_cast<uint32_t>(n);
  if (rs.procs() != 0) return 0;
  // After the run outCount holds the output room left unused, so the difference is what was
  // written.
  return 4 * n - static_cast<int32_t>(rs.blk.outCount);
}
