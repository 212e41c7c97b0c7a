#pragma once
// Test signals: reproducible noise, sines, impulses and spikes, steps, sparse bursts and
// patterns of call sizes for feeding audio-path code, an oversampling
// filter kernel, the position of a signal's peak and the period of a slow
// modulation. Every generator takes
// the element type (double by default; float for single-precision paths):
// values are computed in double and then converted, so a float signal is the
// rounded double one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace testsig {

inline constexpr double kPi = 3.14159265358979323846;

// Lcg: a tiny reproducible generator, the 32-bit linear congruential
// recurrence s = s * 1664525 + 1013904223. Cheap to step inside a loop.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  // next: the new state.
  uint32_t next() { return s_ = s_ * 1664525u + 1013904223u; }
  // uniform: a value in [-1, 1) on a grid of 2^-23 (the state's top 24 bits).
  double uniform() { return static_cast<double>(next() >> 8) / 8388608.0 - 1.0; }

 private:
  uint32_t s_;
};

// noise: n samples uniform in [-amp, amp), from a Mersenne twister seeded
// with `seed` (the same seed gives the same samples on every platform).
template <class T = double>
std::vector<T> noise(std::size_t n, uint32_t seed, double amp = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(amp * d(rng));
  return v;
}

// lcgNoise: n samples amp * Lcg(seed).uniform(), in [-amp, amp).
template <class T = double>
std::vector<T> lcgNoise(std::size_t n, uint32_t seed, double amp = 1.0) {
  Lcg g(seed);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(amp * g.uniform());
  return v;
}

// sine: n samples amp * sin(2 pi freq i / rate + phase); freq and rate in the
// same unit (Hz and Hz, or rate 1 for a frequency in cycles per sample).
template <class T = double>
std::vector<T> sine(std::size_t n, double freq, double rate, double amp = 1.0, double phase = 0.0) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<T>(amp * std::sin(2 * kPi * freq * static_cast<double>(i) / rate + phase));
  return v;
}

// impulse: n samples, zero except amp at index `at` (none when at >= n).
template <class T = double>
std::vector<T> impulse(std::size_t n, std::size_t at = 0, double amp = 1.0) {
  std::vector<T> v(n, T(0));
  if (at < n) v[at] = static_cast<T>(amp);
  return v;
}

// spikes: n zeros with the given (index, value) pairs set (indexes from n on
// left out).
inline std::vector<double> spikes(std::size_t n, std::initializer_list<std::pair<std::size_t, double>> v) {
  std::vector<double> x(n, 0.0);
  for (const auto& [i, y] : v)
    if (i < n) x[i] = y;
  return x;
}

// ovsKernel: a windowed-sinc oversampling kernel for factor F, length
// 8F + 1, its taps summing to F / 2 (an oversampler's up gain 2 and down
// gain 2 / F then make the whole chain unity).
inline std::vector<double> ovsKernel(int F) {
  const int half = 4 * F;
  std::vector<double> h(static_cast<size_t>(2 * half + 1));
  double sum = 0.0;
  for (int k = 0; k <= 2 * half; ++k) {
    const double t = static_cast<double>(k - half) / F;
    const double s = k == half ? 1.0 : std::sin(kPi * t) / (kPi * t);
    const double w = 0.5 + 0.5 * std::cos(kPi * (k - half) / (half + 1.0));
    h[static_cast<size_t>(k)] = s * w;
    sum += s * w;
  }
  for (double& v : h) v *= (F / 2.0) / sum;
  return h;
}

// loudest: the index of the sample of largest magnitude (the first of
// equals; 0 for an empty signal).
inline std::size_t loudest(const std::vector<double>& v) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (std::fabs(v[i]) > std::fabs(v[at])) at = i;
  return at;
}

// step: n samples, zero before index `at` and amp from there on.
template <class T = double>
std::vector<T> step(std::size_t n, std::size_t at = 0, double amp = 1.0) {
  std::vector<T> v(n, T(0));
  for (std::size_t i = at; i < n; ++i) v[i] = static_cast<T>(amp);
  return v;
}

// sparse: n samples, zero except a noise burst over the first `burst` samples
// and `spikes` single noise samples at random places over the whole length
// (a cheap input for long kernels: a naive convolution skips the zeros).
template <class T = double>
std::vector<T> sparse(int64_t n, int64_t burst, int32_t spikes, uint32_t seed) {
  std::vector<T> v(static_cast<std::size_t>(n), T(0));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int64_t i = 0; i < std::min(burst, n); ++i) v[static_cast<std::size_t>(i)] = static_cast<T>(d(rng));
  std::uniform_int_distribution<int64_t> at(0, n - 1);
  for (int32_t s = 0; s < spikes; ++s) v[static_cast<std::size_t>(at(rng))] = static_cast<T>(d(rng));
  return v;
}

// How blockSizes cuts a stream into calls (table columns may hold the numbers).
enum CallPattern : int32_t {
  kBlocks = 0,   // whole blocks of `block` samples (the last one may be short)
  kSingles = 1,  // one sample per call
  kRandom = 2,   // random sizes from 1 to 3 x block
};

// blockSizes: the sizes of consecutive calls that together cover `total`
// samples, in a CallPattern (random sizes drawn from `seed`).
inline std::vector<int32_t> blockSizes(int64_t total, int32_t pattern, int32_t block, uint32_t seed) {
  std::vector<int32_t> out;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(1, std::max(1, 3 * block));
  int64_t done = 0;
  while (done < total) {
    int32_t n = pattern == kBlocks ? block : pattern == kSingles ? 1 : d(rng);
    n = static_cast<int32_t>(std::min<int64_t>(n, total - done));
    out.push_back(n);
    done += n;
  }
  return out;
}

// crossingPeriod: the mean distance in seconds between the upward crossings
// of its own mean by `x` from frame `from` on, each crossing placed between
// its two samples; -1 with fewer than two crossings.
template <class T>
double crossingPeriod(const std::vector<T>& x, std::size_t from, double rate) {
  if (from >= x.size()) return -1.0;
  double mean = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) mean += static_cast<double>(x[i]);
  mean /= static_cast<double>(x.size() - from);
  std::vector<double> ups;
  for (std::size_t i = from + 1; i < x.size(); ++i) {
    const double a = static_cast<double>(x[i - 1]), b = static_cast<double>(x[i]);
    if (a < mean && b >= mean) ups.push_back(static_cast<double>(i - 1) + (mean - a) / (b - a));
  }
  if (ups.size() < 2) return -1.0;
  return (ups.back() - ups.front()) / static_cast<double>(ups.size() - 1) / rate;
}

}  // namespace testsig
