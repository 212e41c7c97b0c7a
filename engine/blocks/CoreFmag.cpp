/*
 * Measures the level of a signal over a band of frequency bins. setup fixes the transform size,
 * the plan and the half-open bin range, and measr reuses them, so setup must come first; until
 * then N is 0 and measr returns at once. One work array holds the samples and then their spectrum.
 */
#include "engine/blocks/CoreFmag.h"

#include <algorithm>
#include <cmath>

CoreFmag::CoreFmag(CoreHndl<CorePool> p) : pool(p) {}

void CoreFmag::setup(double r, int32_t size, double low, double high, CoreVect<double>& freqs,
                     CoreVect<double>& mags) {
  rate = r;
  N = 0;
  if (size >= 2 && (size & (size - 1)) == 0) {
    N = size;
  } else if (size >= 1) {
    int32_t bits = 0;
    // Counting the bits rounds up: size 5 has 3 bits and gives 8, size 1 gives 2.
    for (uint32_t v = static_cast<uint32_t>(size); v != 0; v >>= 1) ++bits;
    N = int32_t{1} << bits;
  }
  plan = CoreHndl<CoreFftp>(new CoreFftp(pool.get()));
  input.resize(static_cast<uint32_t>(N));
  if (N > 0) plan->init_(N);
  low = std::min(low, rate / 2.0);
  high = high > 0.0 ? high : 22050.0;
  high = std::min(high, rate / 2.0);
  // -1 marks a limit not yet found. With rate 48000, N 8 and a band of 6000 to 18000, first
  // becomes 1 and end 3.
  first = end = -1;
  for (int32_t k = 0; k < N; ++k) {
    const double f = static_cast<double>(k) * rate / N;
    if (first < 0 && f >= low) first = k;
    if (end < 0 && f >= high) end = k;
  }
  const uint32_t n = static_cast<uint32_t>(bins());
  freqs.resize(n);
  mags.resize(n);
  for (uint32_t i = 0; i < n; ++i) *freqs.at(i) = static_cast<double>(first + static_cast<int32_t>(i)) * rate / N;
  for (uint32_t i = 0; i < n; ++i) *mags.at(i) = 0.0;
}

void CoreFmag::measr(double gain, const CoreAbuf* buffer, CoreVect<double>& mags) noexcept {
  if (N <= 0) return;
  double* x = input.at(0);
  const double* src = buffer != nullptr ? buffer->chanl(0) : nullptr;
  const int32_t n = src != nullptr ? std::min(buffer->samples(), N) : 0;
  std::copy(src, src + n, x);
  std::fill(x + n, x + N, 0.0);
  plan->fwd(x);
  const int32_t count = std::min(bins(), static_cast<int32_t>(mags.count()));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = first + i;
    double re = 0.0, im = 0.0;
    // The packed spectrum keeps its two purely real bins, 0 and N / 2, in x[0] and x[1].
    if (k == 0) {
      re = x[0];
    } else if (2 * k == N) {
      re = x[1];
    } else if (2 * k < N) {
      re = x[2 * k];
      im = x[2 * k + 1];
    } else {  // above the half: the conjugate of bin N - k
      re = x[2 * (N - k)];
      im = -x[2 * (N - k) + 1];
    }
    *mags.at(static_cast<uint32_t>(i)) = std::sqrt(re * re + im * im) * gain;
  }
}
