#pragma once
// HostRun: drives an effect through the test host in blocks: a two-channel
// signal in, the output collected, through the 32-bit, 64-bit or
// accumulating entry, with the allocation guard armed around each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin/VstCodes.h"
#include "tests/support/AllocGuard.h"
#include "tools/vsthost/VstHost.h"

namespace hostrun {

using Chans = std::vector<std::vector<double>>;

enum class Entry { Float, Double, Accumulate };

// noise: two channels of n deterministic samples in -amp/2..amp/2.
inline Chans noise(size_t n, uint32_t seed, double amp) {
  Chans s(2, std::vector<double>(n));
  uint32_t x = seed;
  for (auto& ch : s)
    for (double& v : ch) {
      x = x * 1664525u + 1013904223u;
      v = amp * (static_cast<double>(x >> 8) / 16777216.0 - 0.5);
    }
  return s;
}

// run: `in` through the host in blocks whose sizes cycle through `blocks`.
// The output buffers start at `base` before each call (what accumulation
// adds to). From call `guardFrom` on (-1: never) every call must allocate
// nothing.
inline Chans run(vsthost::VstHost& h, Entry entry, const Chans& in, const std::vector<int32_t>& blocks,
                 int guardFrom = -1, float base = 0.0f) {
  const size_t n = in[0].size();
  Chans out(2, std::vector<double>(n, 0.0));
  const auto largest = static_cast<size_t>(*std::max_element(blocks.begin(), blocks.end()));
  std::vector<std::vector<float>> fi(2, std::vector<float>(largest)), fo = fi;
  std::vector<std::vector<double>> di(2, std::vector<double>(largest)), dout = di;
  float* fin[2] = {fi[0].data(), fi[1].data()};
  float* fout[2] = {fo[0].data(), fo[1].data()};
  double* din[2] = {di[0].data(), di[1].data()};
  double* ddo[2] = {dout[0].data(), dout[1].data()};
  size_t done = 0;
  for (int k = 0; done < n; ++k) {
    const size_t b = std::min(static_cast<size_t>(blocks[static_cast<size_t>(k) % blocks.size()]), n - done);
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < b; ++i) {
        fi[c][i] = static_cast<float>(in[c][done + i]);
        di[c][i] = in[c][done + i];
        fo[c][i] = base;
        dout[c][i] = base;
      }
    AllocGuard g;
    if (entry == Entry::Float) h.process(fin, fout, static_cast<int32_t>(b));
    if (entry == Entry::Double) h.process(din, ddo, static_cast<int32_t>(b));
    if (entry == Entry::Accumulate) h.accumulate(fin, fout, static_cast<int32_t>(b));
    g.disarm();
    if (guardFrom >= 0 && k >= guardFrom) {
      EXPECT_EQ(g.count(), 0) << "call " << k << ": " << g.report();
    }
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < b; ++i) out[c][done + i] = entry == Entry::Double ? dout[c][i] : fo[c][i];
    done += b;
  }
  return out;
}

// settle: the effect takes program selections and state restores on a
// thread of its own and no host call waits for them: this asks it (its
// queued-requests query) until they have all taken over, for at most a
// minute.
inline void settle(vsthost::VstHost& h) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int32_t queued = 0;
    h.dispatch(vst::effVendorSpecific, vst::vsQueued, 0, &queued, 0.0f);
    if (queued == 0) return;
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the effect's queued requests never took over";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace hostrun
