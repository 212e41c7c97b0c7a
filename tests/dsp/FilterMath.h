#pragma once
// Closed-form frequency responses used by the filter tests.
#include <cmath>
#include <complex>

#include "engine/dsp/CoreBiqd.h"

namespace filtmath {

inline constexpr double kPi = 3.14159265358979323846;

// biqresp: the designed section's response at normalised frequency f (f/fs),
// from its slots in the layout of its type.
inline std::complex<double> biqresp(const CoreBiqd& b, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f);
  const std::complex<double> z2 = z1 * z1;
  const bool df1 = b.type == CoreBiqd::kLowShelfQ || b.type == CoreBiqd::kHighShelfQ;
  const double b0 = df1 ? b.c[3] : b.c[0], b1 = df1 ? b.c[4] : b.c[1], b2 = df1 ? b.c[5] : b.c[2];
  const double a1 = df1 ? b.c[1] : b.c[4], a2 = df1 ? b.c[2] : b.c[5];
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

// sineamp: steady-state amplitude of `tick` driven by a unit sine at f (f/fs):
// settle for `settle` samples, then correlate `measure` samples with the
// complex exponential at f (exact for whole periods, close otherwise).
template <class Tick>
double sineamp(Tick tick, double f, int settle = 20000, int measure = 20000) {
  std::complex<double> acc = 0.0;
  for (int n = 0; n < settle + measure; ++n) {
    const double y = tick(std::sin(2.0 * kPi * f * n));
    if (n >= settle) acc += y * std::polar(1.0, -2.0 * kPi * f * n);
  }
  return 2.0 * std::abs(acc) / measure;
}

}  // namespace filtmath
