/*
 * Turns a response type, frequency, Q and gain into filter coefficients, and eases a second set of
 * coefficients towards them. The owner sets the fields, runs the design step, and then filters
 * either on the designed slots or, after calling glide, on the smoothed ones. The type decides
 * what each slot means, so the recursion used for a section must match it. Neither step touches
 * the filter memory.
 */
#include "engine/dsp/CoreBiqd.h"

#include <cmath>

#include "engine/dsp/Denormal.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kShelfDamp = 1.41421356237;  // fixed-slope shelf damping
}  // namespace

// Types 0 to 6 are built from K, the tangent that prewarps the frequency for the bilinear
// transform, and are normalised by n. The two shelves with Q use sine and cosine instead. Q must
// not be zero, because KQ and beta both divide by it.
void CoreBiqd::dsgnb() noexcept {
  const double K = std::tan(kPi * freq);
  const double w = 2.0 * kPi * freq;
  const double sn = std::sin(w);
  const double cs = std::cos(w);
  const double A = std::pow(10.0, gain / 40.0);
  // V takes the size of the gain without its sign, since the boost and cut branches below carry
  // the sign. At -6 dB V is about 1.995, while A, which keeps the sign, is about 0.708.
  const double V = std::pow(10.0, std::fabs(gain) / 20.0);
  const double beta = std::sqrt(A) / q * sn;
  const double KQ = K / q;
  const double K2 = K * K;
  const double r = kShelfDamp;
  const double W = std::sqrt(2.0 * V);
  double n;
  switch (type) {
    case kLowPass:
      n = 1.0 / (1.0 + KQ + K2);
      c[0] = K2 * n;
      c[1] = 2.0 * c[0];
      c[2] = c[0];
      c[4] = 2.0 * (K2 - 1.0) * n;
      c[5] = (1.0 - KQ + K2) * n;
      break;
    case kHighPass:
      n = 1.0 / (1.0 + KQ + K2);
      c[0] = n;
      c[1] = -2.0 * n;
      c[2] = n;
      c[4] = 2.0 * (K2 - 1.0) * n;
      c[5] = (1.0 - KQ + K2) * n;
      break;
    case kBandPass:
      n = 1.0 / (1.0 + KQ + K2);
      c[0] = KQ * n;
      c[1] = 0.0;
      c[2] = -KQ * n;
      c[4] = 2.0 * (K2 - 1.0) * n;
      c[5] = (1.0 - KQ + K2) * n;
      break;
    case kNotch:
      n = 1.0 / (1.0 + KQ + K2);
      c[0] = (1.0 + K2) * n;
      c[2] = c[0];
      c[1] = 2.0 * (K2 - 1.0) * n;
      c[4] = c[1];
      c[5] = (1.0 - KQ + K2) * n;
      break;
    case kPeak:
      // Cut swaps the numerator and denominator of boost, so equal boost and cut cancel exactly in
      // response. Keep both branches in step when editing either.
      if (gain >= 0.0) {
        n = 1.0 / (1.0 + KQ + K2);
        c[0] = (1.0 + V * KQ + K2) * n;
        c[2] = (1.0 - V * KQ + K2) * n;
        c[5] = (1.0 - KQ + K2) * n;
      } else {
        n = 1.0 / (1.0 + V * KQ + K2);
        c[0] = (1.0 + KQ + K2) * n;
        c[2] = (1.0 - KQ + K2) * n;
        c[5] = (1.0 - V * KQ + K2) * n;
      }
      c[1] = 2.0 * (K2 - 1.0) * n;
      c[4] = c[1];
      break;
    case kLowShelf:
      if (gain >= 0.0) {
        n = 1.0 / (1.0 + r * K + K2);
        c[0] = (1.0 + W * K + V * K2) * n;
        c[1] = 2.0 * (V * K2 - 1.0) * n;
        c[2] = (1.0 - W * K + V * K2) * n;
        c[4] = 2.0 * (K2 - 1.0) * n;
        c[5] = (1.0 - r * K + K2) * n;
      } else {
        n = 1.0 / (1.0 + W * K + V * K2);
        c[0] = (1.0 + r * K + K2) * n;
        c[1] = 2.0 * (K2 - 1.0) * n;
        c[2] = (1.0 - r * K + K2) * n;
        c[4] = 2.0 * (V * K2 - 1.0) * n;
        c[5] = (1.0 - W * K + V * K2) * n;
      }
      break;
    case kHighShelf:
      if (gain >= 0.0) {
        n = 1.0 / (1.0 + r * K + K2);
        c[0] = (V + W * K + K2) * n;
        c[1] = 2.0 * (K2 - V) * n;
        c[2] = (V - W * K + K2) * n;
        c[4] = 2.0 * (K2 - 1.0) * n;
        c[5] = (1.0 - r * K + K2) * n;
      } else {
        n = 1.0 / (V + W * K + K2);
        c[0] = (1.0 + r * K + K2) * n;
        c[1] = 2.0 * (K2 - 1.0) * n;
        c[2] = (1.0 - r * K + K2) * n;
        c[4] = 2.0 * (K2 - V) * n;
        c[5] = (V - W * K + K2) * n;
      }
      break;
    case kLowShelfQ: {
      const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
      // Slot 0 holds the divisor itself; df1 does not read it, because the other five slots are
      // already divided by it.
      c[0] = a0;
      c[3] = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
      c[4] = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
      c[5] = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
      c[1] = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
      c[2] = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
      break;
    }
    case kHighShelfQ: {
      const double a0 = (A + 1.0) - (A - 1.0) * cs + beta;
      c[0] = a0;
      c[3] = A * ((A + 1.0) + (A - 1.0) * cs + beta) / a0;
      c[4] = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / a0;
      c[5] = A * ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
      c[1] = 2.0 * ((A - 1.0) - (A + 1.0) * cs) / a0;
      c[2] = ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
      break;
    }
    default:
      break;
  }
}

// Each call covers the fraction glidef of the remaining distance: with 0.25, a slot going from 0
// to 1 passes 0.25 and then 0.4375. A factor of 0 freezes the slots.
void CoreBiqd::glide() noexcept {
  for (int i = 0; i < 6; ++i) sm[i] = sm[i] + (c[i] - sm[i]) * glidef;
}
