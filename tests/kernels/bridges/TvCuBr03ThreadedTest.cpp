// The processor bridge used from several threads at once: every thread makes
// and destroys its own plans and convolution instances (the planner is
// shared) and runs them; each result matches its reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "kernels/TvCuBr03/TvCuBr03.h"

namespace {

bool runOnce(uint32_t seed, bool second) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  const int32_t block = 32, klen = 48, f = 128;
  std::vector<double> x(block * 4), k(klen);
  for (auto& v : x) v = d(rng);
  for (auto& v : k) v = d(rng);
  const TvCuBrParm p{2, block, f, second ? f : f / 2 + 1, klen, block, f};
  void* h = nullptr;
  if (!(second ? cudabridge_af32p(&p, &h) : cudabridge_op32p(&p, &h))) return false;
  // Both channels of the instance get the same signal; the rotating index
  // advances after the right channel.
  std::vector<double> ring(3 * f, 0.0), ring2(3 * f, 0.0), y(x.size()), y2(x.size());
  uint8_t changed = 1;
  int32_t pos = f;
  bool ok = true;
  for (size_t o = 0; o < x.size(); o += block) {
    if (pos >= 2 * f) pos = f;
    for (int32_t ch = 0; ch < 2; ++ch) {
      double* out = ch ? &y2[o] : &y[o];
      double* r = ch ? ring2.data() : ring.data();
      ok = ok && (second ? cudabridge_cnm17(h, &x[o], out, k.data(), r, pos, 0, ch, &changed, 0, block)
                         : cudabridge_cnm15(h, &x[o], out, k.data(), r, pos, ch, &changed, block));
    }
    pos += block;
  }
  second ? cudabridge_af32d(h, nullptr) : cudabridge_op32d(h, nullptr);
  for (size_t i = 0; ok && i < x.size(); ++i) {
    double r = 0.0;
    for (size_t j = 0; j < k.size() && j <= i; ++j) r += x[i - j] * k[j];
    ok = std::fabs(r - y[i]) < 1e-4 && y[i] == y2[i];
  }
  return ok;
}

TEST(TvCuBr03Threaded, InstancesOnSeveralThreads) {
  constexpr int kThreads = 4, kRounds = 20;
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &good] {
      for (int r = 0; r < kRounds; ++r) good[t] += runOnce(static_cast<uint32_t>(t * 100 + r), (r & 1) != 0);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kRounds, good[t]) << "thread " << t;
}

}  // namespace
