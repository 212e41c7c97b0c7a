#pragma once
// Test helpers for the convolution engine: random signals and kernels, and a
// naive double-precision convolution that skips zero input samples (so long
// kernels stay cheap with sparse inputs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace convtest {

inline std::vector<double> noise(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> v(static_cast<size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}

// sparse: n samples, zero except a noise burst at the start and `spikes`
// random single samples spread over the whole length.
inline std::vector<double> sparse(int64_t n, int64_t burst, int32_t spikes, uint32_t seed) {
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int64_t i = 0; i < std::min(burst, n); ++i) v[static_cast<size_t>(i)] = d(rng);
  std::uniform_int_distribution<int64_t> at(0, n - 1);
  for (int32_t s = 0; s < spikes; ++s) v[static_cast<size_t>(at(rng))] = d(rng);
  return v;
}

// convolve: y[t] = sum_i x[t - i] k[i] for t < x.size(), accumulated into y
// (sized to x). Only input samples with index in [from, to) are used.
inline void convolve(const std::vector<double>& x, const std::vector<double>& k, std::vector<double>& y,
                     int64_t from = 0, int64_t to = -1) {
  const int64_t n = static_cast<int64_t>(x.size());
  if (to < 0 || to > n) to = n;
  y.resize(x.size(), 0.0);
  for (int64_t t = from; t < to; ++t) {
    const double v = x[static_cast<size_t>(t)];
    if (v == 0.0) continue;
    const int64_t m = std::min<int64_t>(static_cast<int64_t>(k.size()), n - t);
    for (int64_t i = 0; i < m; ++i) y[static_cast<size_t>(t + i)] += v * k[static_cast<size_t>(i)];
  }
}

inline std::vector<double> conv(const std::vector<double>& x, const std::vector<double>& k) {
  std::vector<double> y;
  convolve(x, k, y);
  return y;
}

// relerr: max |a - b| over max |b| (with b shifted by `delay`: a[t] is
// compared with b[t - delay], and with 0 before).
inline double relerr(const std::vector<double>& a, const std::vector<double>& b, int64_t delay = 0) {
  double peak = 0, err = 0;
  for (int64_t t = 0; t < static_cast<int64_t>(a.size()); ++t) {
    const int64_t s = t - delay;
    const double r = (s >= 0 && s < static_cast<int64_t>(b.size())) ? b[static_cast<size_t>(s)] : 0.0;
    peak = std::max(peak, std::fabs(r));
    err = std::max(err, std::fabs(a[static_cast<size_t>(t)] - r));
  }
  return peak > 0 ? err / peak : err;
}

// pattern of call sizes: 0 = blocks of `block`, 1 = single samples,
// 2 = random sizes from 1 to 3 x block.
inline std::vector<int32_t> calls(int64_t total, int32_t pattern, int32_t block, uint32_t seed) {
  std::vector<int32_t> out;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(1, std::max(1, 3 * block));
  int64_t done = 0;
  while (done < total) {
    int32_t n = pattern == 0 ? block : pattern == 1 ? 1 : d(rng);
    n = static_cast<int32_t>(std::min<int64_t>(n, total - done));
    out.push_back(n);
    done += n;
  }
  return out;
}

// direct: the plain direct convolution of x with k, cut to the length of x.
inline std::vector<double> direct(const std::vector<double>& x, const std::vector<double>& k) {
  std::vector<double> y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < k.size() && j <= i; ++j) y[i] += x[i - j] * k[j];
  return y;
}

// maxDiff: the largest absolute difference of two signals of a's length.
inline double maxDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

}  // namespace convtest
