/*
 * Turns a pan position into two signed target gains and moves the channel gains towards them
 * sample by sample. setup parses the tables and fixes the scale factors and smoothing
 * coefficients, setps computes the targets, and procs reads them once per call, so new targets
 * take effect at the next block. The smoothers start from 0 after setup, so the sound fades in
 * unless the length is 1 or less.
 */
#include "engine/blocks/CorePanb.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {
constexpr double kDbToLog = 0.1151292546497;  // ln(10) / 20

double panLookup(const CoreVect<double>& t, double x) {
  return tablerp(t.count() ? t.at(0) : nullptr, static_cast<int>(t.count()), x);
}
}  // namespace

void CorePanb::setup(CoreStrg l, CoreStrg r, CoreStrg z, int32_t lw, int32_t smoothing, int32_t md, double weightDb,
                     bool pl, bool two, bool pol) {
  channels = 2;
  law = lw;
  mode = md;
  length = smoothing;
  // Two-level tables are read only from plain row tables.
  plain = pl;
  twoLevel = pl && two;
  polarity = pol;
  left.clear();
  right.clear();
  left2.clear();
  right2.clear();
  if (!plain) {
    numlistm(l, left);
    numlistm(r, right);
  } else if (twoLevel) {
    numrows(l, left2);
    numrows(r, right2);
    pos.resize(2);
    *pos.at(0) = *pos.at(1) = 0.0;
  } else {
    numlist(l, left);
    numlist(r, right);
  }
  zlist.clear();
  numlist(z, zlist);
  normaliser = 1.0;
  if (!plain) {
    // The entries before the centre come from x1 .. x(n-1): exchange them
    // between the lists, over the shorter one, and find their largest
    // magnitude.
    const uint32_t n = std::min(left.count(), right.count());
    // The centre entry stays put: with n = 5 only indices 0 and 1 are exchanged.
    const uint32_t side = n > 0 ? (n - 1) / 2 : 0;
    double c = 0.0;
    for (uint32_t i = 0; i < side; ++i) {
      std::swap(*left.at(i), *right.at(i));
      c = std::max({c, std::fabs(*left.at(i)), std::fabs(*right.at(i))});
    }
    // A table whose sides are all 0 (or that has none) keeps the gains as
    // they are.
    if (law == kLawTables && c > 0.0) normaliser = 1.0 / c;
  }
  weight = 1.0;
  gain[0] = gain[1] = 1.0;
  // One-pole coefficients: a length of 4 gives alpha 0.25, so a gain rising from 0 to 1 passes
  // 0.25, then 0.4375.
  alpha = length >= 1 ? 1.0 / length : 1.0;
  beta = 1.0 - alpha;
  smooth[0] = smooth[1] = 0.0;
  zgain = 0.0;
  zval = 0.0;
  // In the mid/side modes the weight scales the component that is not panned, with the sign
  // turned: 6 dB gives about 0.5. Otherwise it raises both gains, by about 2 for 6 dB.
  if (mode == 1 || mode == 2)
    weight = std::exp(-kDbToLog * weightDb);
  else
    normaliser *= std::exp(kDbToLog * weightDb);
}

void CorePanb::setps(double a, double b, double c, double d) noexcept {
  double gl, gr;
  switch (law) {
    case kLawCentre2_5dB:
    case kLawCentre3dB:
    case kLawCentre4_5dB:
    case kLawCentre6dB: {
      static constexpr double kExp[] = {0.4152410118609121, 0.49828921423309447, 0.7474338213496418,
                                        0.996578428466189};
      const double e = kExp[law - kLawCentre2_5dB];
      gl = std::pow(1.0 - a, e);
      gr = std::pow(a, e);
      break;
    }
    case kLawBalance: {
      // This factor is about 1.995, the inverse of 0.5 to the power e, so the centre gives 1 on
      // both sides; at a = 0.25 left stays 1 and right falls to about 0.5.
      const double l = std::exp(0.6907755278982);
      constexpr double e = 0.996578428466189;
      gl = std::pow(a <= 0.5 ? 0.5 : 1.0 - a, e) * l;
      gr = std::pow(a < 0.5 ? a : 0.5, e) * l;
      break;
    }
    case kLawSineCosine: {
      const double t = a * 1.5707963267948966 - 0.7853981633974483;
      // Equal to cos(a x pi/2) here and sin(a x pi/2) below, so the squares of the two gains sum
      // to 1.
      gl = (std::cos(t) - std::sin(t)) * 0.7071067811865476;
      gr = (std::sin(t) + std::cos(t)) * 0.7071067811865476;
      break;
    }
    default:
      if (twoLevel) {
        *pos.at(0) = b;
        *pos.at(1) = a;
        gl = tab2rp(left2, b, a);
        gr = tab2rp(right2, b, a);
      } else {
        gl = panLookup(left, a);
        gr = panLookup(right, a);
      }
      break;
  }
  const double m = normaliser;
  // The sign is part of the smoothed target, so with a length above 1 a polarity change glides
  // through 0 instead of jumping.
  gain[0] = gl * (polarity && c > 0.5 ? -m : m);
  gain[1] = gr * (polarity && d > 0.5 ? -m : m);
  if (mode == 1 || mode == 2) {
    zval = panLookup(zlist, b);
    zgain = std::exp(kDbToLog * zval);
  }
}

void CorePanb::procs(double** ch, int32_t n) noexcept {
  if (ch == nullptr || (mode != 0 && mode != 1 && mode != 2)) return;
  double* L = ch[0];
  double* R = ch[1];
  double s0 = smooth[0], s1 = smooth[1];
  const double g0 = alpha * gain[0], g1 = alpha * gain[1];
  const double w = weight, z = zgain;
  for (int32_t i = 0; i < n; ++i) {
    s0 = g0 + beta * s0;
    s1 = g1 + beta * s1;
    const double l = L[i], r = R[i];
    if (mode == 0) {
      L[i] = l * s0;
      R[i] = r * s1;
    } else if (mode == 1) {
      const double M = (l + r) * 0.5 * z, S = (l - r) * 0.5;
      L[i] = M * s0 + S * w;
      R[i] = M * s1 - S * w;
    } else {
      const double M = (l + r) * 0.5, S = (l - r) * 0.5 * z;
      L[i] = S * s0 + M * w;
      R[i] = -S * s1 + M * w;
    }
  }
  smooth[0] = s0;
  smooth[1] = s1;
}
