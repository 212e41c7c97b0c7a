#pragma once
// Naive references for checking signal processing: direct convolution, the
// discrete Fourier transform at chosen bins, a biquad's frequency response, a
// steady-state sine amplitude, and the error measures that compare a result
// with its reference. Slow and plain on purpose: each is the textbook formula
// in double (or long double) precision.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace naive {

inline constexpr double kPi = 3.14159265358979323846;

// convolve: y[t] += sum_i x[t - i] k[i] for t < x.size(), accumulated into y
// (resized to x's length, new samples zero). Only the input samples with an
// index in [from, to) take part (to < 0: up to the end); zero input samples
// are skipped, so long kernels stay cheap on sparse inputs.
inline void convolve(const std::vector<double>& x, const std::vector<double>& k, std::vector<double>& y,
                     int64_t from = 0, int64_t to = -1) {
  const int64_t n = static_cast<int64_t>(x.size());
  if (to < 0 || to > n) to = n;
  y.resize(x.size(), 0.0);
  for (int64_t t = std::max<int64_t>(from, 0); t < to; ++t) {
    const double v = x[static_cast<std::size_t>(t)];
    if (v == 0.0) continue;
    const int64_t m = std::min<int64_t>(static_cast<int64_t>(k.size()), n - t);
    for (int64_t i = 0; i < m; ++i) y[static_cast<std::size_t>(t + i)] += v * k[static_cast<std::size_t>(i)];
  }
}

// conv: x convolved with k, cut to the length of x.
inline std::vector<double> conv(const std::vector<double>& x, const std::vector<double>& k) {
  std::vector<double> y;
  convolve(x, k, y);
  return y;
}

// relerr: max |a[t] - b[t - delay]| over max |b| (b read as 0 outside its
// range); the plain maximum error when b is all zero.
inline double relerr(const std::vector<double>& a, const std::vector<double>& b, int64_t delay = 0) {
  double peak = 0, err = 0;
  for (int64_t t = 0; t < static_cast<int64_t>(a.size()); ++t) {
    const int64_t s = t - delay;
    const double r = (s >= 0 && s < static_cast<int64_t>(b.size())) ? b[static_cast<std::size_t>(s)] : 0.0;
    peak = std::max(peak, std::fabs(r));
    err = std::max(err, std::fabs(a[static_cast<std::size_t>(t)] - r));
  }
  return peak > 0 ? err / peak : err;
}

// maxDiff: the largest absolute difference over a's length (b read as 0
// past its end).
inline double maxDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - (i < b.size() ? b[i] : 0.0)));
  return m;
}

// Dft: the discrete Fourier transform X[k] = sum_j x[j] e^(-2 pi i jk/n) of a
// signal at chosen bins, from a table of long-double twiddles (O(n) a bin).
// Keeps a reference to x, which must outlive it.
class Dft {
 public:
  explicit Dft(const std::vector<double>& x) : x_(x), cos_(x.size()), sin_(x.size()) {
    const std::size_t n = x.size();
    for (std::size_t m = 0; m < n; ++m) {
      const long double a = -2.0L * 3.14159265358979323846264338327950288L * m / n;
      cos_[m] = std::cos(a);
      sin_[m] = std::sin(a);
    }
  }
  std::complex<double> bin(int64_t k) const {
    const int64_t n = static_cast<int64_t>(x_.size());
    long double re = 0, im = 0;
    for (int64_t j = 0; j < n; ++j) {
      const std::size_t m = static_cast<std::size_t>((k * j) % n);
      re += x_[static_cast<std::size_t>(j)] * cos_[m];
      im += x_[static_cast<std::size_t>(j)] * sin_[m];
    }
    return {static_cast<double>(re), static_cast<double>(im)};
  }

 private:
  const std::vector<double>& x_;
  std::vector<long double> cos_, sin_;
};

// biquadResponse: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
// at normalised frequency f (cycles per sample).
inline std::complex<double> biquadResponse(double b0, double b1, double b2, double a1, double a2, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f);
  const std::complex<double> z2 = z1 * z1;
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

// sineAmplitude: the steady-state amplitude of `tick` (one sample in, one
// out) driven by a unit sine at f (cycles per sample): settle for `settle`
// samples, then correlate `measure` samples with the complex exponential at
// f (exact for whole periods, close otherwise).
template <class Tick>
double sineAmplitude(Tick tick, double f, int settle = 20000, int measure = 20000) {
  std::complex<double> acc = 0.0;
  for (int n = 0; n < settle + measure; ++n) {
    const double y = tick(std::sin(2.0 * kPi * f * n));
    if (n >= settle) acc += y * std::polar(1.0, -2.0 * kPi * f * n);
  }
  return 2.0 * std::abs(acc) / measure;
}

}  // namespace naive
