#include "engine/dsp/CoreEvf2.h"

#include "engine/dsp/Oversample4.h"

void CoreEvf2::init_(float rate, int32_t block) {
  setBallistics(rate, 4);
  ovs4init(rs_, buf_, rate, block);
}

void CoreEvf2::procs(const float* in, int32_t count) noexcept {
  // Longer blocks than the buffer holds run in sub-blocks.
  const int32_t sub = ovs4block(buf_);
  if (count <= 0) {
    follow(buf_.data(), 0, 4);  // no values: only the restart step runs
    return;
  }
  for (int32_t done = 0; done < count && sub > 0;) {
    const int32_t n = std::min(sub, count - done);
    const int32_t made = ovs4run(rs_, buf_, in + done, n);
    if (made >= 4) follow(buf_.data(), made / 4, 4);
    done += n;
  }
}
