#include "engine/dsp/CoreAdaa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kTiny = 1.0 / 4194304.0;  // 2^-22
constexpr double kDb = 0.11512925464970229;  // ln(10) / 20
// Largest exponent handed to exp() while tabulating; keeps every level and
// output finite.
constexpr double kMaxExp = 600.0;

}  // namespace

CoreAdaa::CoreAdaa(bool prefilter) : prefilter_(prefilter) {
  for (Chan& c : chans_) c.prefilter = prefilter;
}

CoreAdaa::~CoreAdaa() {
  for (Table& t : tabs_) t.q.clear();
}

double CoreAdaa::fir__(Chan& ch, double y) noexcept {
  double* h = ch.h;
  const double out = 0.725 * (h[1] + h[2]) - 0.28 * (h[0] + h[3]) + 0.055 * (y + h[4]);
  h[4] = h[3];
  h[3] = h[2];
  h[2] = h[1];
  h[1] = h[0];
  h[0] = y;
  return out;
}

double CoreAdaa::evalf(const Table& t, double x) noexcept {
  if (!t.built || x < t.xlo) return ((x * t.k4 + t.k3) * x + t.k2) * x * x;
  if (x >= t.xhi) return x * t.S + t.O;
  const double tt = (std::log(x) - t.lnxlo) * t.rstep;
  // Rounding may put tt a hair outside [0, P - 1); the index stays in range.
  const int32_t last = static_cast<int32_t>(t.n) - 4;
  int32_t i = static_cast<int32_t>(tt);
  i = std::clamp(i, 0, last);
  const double u = tt - i;
  const double u2 = u * u;
  const double u3 = u2 * u;
  const double w = 1.0 - u;
  const double* q = t.q.at(static_cast<uint32_t>(i));
  return (w * w * w * q[0] + (3.0 * u3 - 6.0 * u2 + 4.0) * q[1] + (3.0 * u2 - 3.0 * u3 + 3.0 * u + 1.0) * q[2] +
          u3 * q[3]) /
         6.0;
}

bool CoreAdaa::build(Table& t, double lf, double ll, const double* gains, uint32_t P) {
  if (P < 2 || gains == nullptr) return false;
  if (!std::isfinite(lf) || !std::isfinite(ll) || !(ll > lf)) return false;
  for (uint32_t i = 0; i < P; ++i) {
    const double g = gains[i];
    if (!std::isfinite(g) || std::fabs(kDb * (std::max(std::fabs(lf), std::fabs(ll)) + std::fabs(g))) > kMaxExp)
      return false;
  }
  if (std::fabs(kDb * lf) > kMaxExp || std::fabs(kDb * ll) > kMaxExp) return false;

  // 1. Level axis.
  const double lnlo = kDb * lf;
  const double lnhi = kDb * ll;
  const double xlo = std::exp(lnlo);
  const double xhi = std::exp(lnhi);
  const double rstep = (P - 1) / (lnhi - lnlo);
  const double step = (lnhi - lnlo) / (P - 1);

  // 2. Linear output levels, q[i + 1] = x_i * 10^(g_i / 20). The storage is
  // reused when it is large enough, so rebuilding at the control rate does
  // not allocate.
  const uint32_t N = P + 4;
  t.q.grow(N);
  t.n = N;
  double* q = t.q.at(0);
  for (uint32_t i = 0; i < P; ++i) q[i + 1] = std::exp(i * step + lnlo + kDb * gains[i]);

  // 3. Cubic B-spline prefilter; the curve continues flat above the table
  // and linearly below it.
  const double z = std::sqrt(3.0) - 2.0;
  const double c = q[N - 4];
  q[N - 3] = q[N - 2] = q[N - 1] = c;
  const double a = q[1] / xlo;
  q[0] = q[1] / (std::exp(step) - z);
  for (uint32_t i = 1; i < N; ++i) q[i] = z * q[i - 1] + q[i];
  q[N - 1] = z * q[N - 1] / (z + 1.0) + c / (1.0 - z);
  for (int32_t i = static_cast<int32_t>(N) - 2; i >= 0; --i) q[i] = z * q[i + 1] + q[i];
  const double gain = (1.0 - z) * (1.0 - z);
  for (uint32_t i = 0; i < N; ++i) q[i] *= gain;

  // 4. Integration along the level axis (trapezoids between the knots).
  double m = xlo * std::exp(-step);
  double o = q[0];
  q[0] = 0.0;
  for (uint32_t j = 1; j < N; ++j) {
    const double u = xlo * std::exp((static_cast<double>(j) - 1.0) * step);
    const double v = q[j];
    q[j] = (v + o) * 0.5 * (u - m) + q[j - 1];
    m = u;
    o = v;
  }

  // 5. Below-range cubic with slope 1 at zero meeting the first level at xlo.
  const double s = 1.0;
  t.k2 = s / 2.0;
  t.k4 = (s - a) * 0.25 / (xlo * xlo);
  t.k3 = 2.0 * (a - s) / 3.0 / xlo;

  // 6. Scale and offset so that table and cubic join smoothly at xlo.
  const double w = xlo * xlo * 0.5 * a * step / ((q[2] - q[0]) * 0.25);
  const double off = xlo * xlo * ((t.k4 * xlo + t.k3) * xlo + t.k2) - (4.0 * q[1] + q[0] + q[2]) * w / 6.0;
  for (uint32_t i = 0; i < N; ++i) q[i] = w * q[i] + off;

  // 7. Above-range line.
  t.S = (q[N - 3] - q[N - 5]) * 0.5 * rstep / xhi;
  t.O = (4.0 * q[N - 4] + q[N - 5] + q[N - 3]) / 6.0 - xhi * t.S;

  t.xlo = xlo;
  t.lnxlo = lnlo;
  t.xhi = xhi;
  t.lnxhi = lnhi;
  t.rstep = rstep;
  t.step = step;

  bool finite = std::isfinite(t.S) && std::isfinite(t.O) && std::isfinite(t.k3) && std::isfinite(t.k4);
  for (uint32_t i = 0; i < N && finite; ++i) finite = std::isfinite(q[i]);
  t.built = finite;
  if (!finite) {  // degenerate curve: fall back to the identity rather than read garbage
    t.k4 = t.k3 = 0.0;
    t.k2 = 0.5;
  }
  return finite;
}

bool CoreAdaa::tabld(int32_t which, const CoreVect<double>& levels, const CoreVect<double>& gains) {
  const uint32_t P = gains.count();
  if (P < 2 || levels.count() < 2) return false;
  const double lf = *levels.at(0);
  const double ll = *levels.at(levels.count() - 1);
  switch (which) {
    case kPositive:
    case kNegative:
      return build(tabs_[which], lf, ll, gains.at(0), P);
    case kBoth:
      if (!build(tabs_[0], lf, ll, gains.at(0), P)) return false;
      return build(tabs_[1], lf, ll, gains.at(0), P);
    default:
      return false;
  }
}

bool CoreAdaa::tabln(int32_t which, const double* levels, const double* gains, uint32_t n) {
  if (n < 2 || levels == nullptr || gains == nullptr) return false;
  const double lf = levels[0];
  const double ll = levels[n - 1];
  switch (which) {
    case kPositive:
    case kNegative:
      return build(tabs_[which], lf, ll, gains, n);
    case kBoth:
      if (!build(tabs_[0], lf, ll, gains, n)) return false;
      return build(tabs_[1], lf, ll, gains, n);
    default:
      return false;
  }
}

void CoreAdaa::prepr(CoreHndl<CorePool> pool, int32_t order) {
  if (order < 1) order = 1;
  // Kept in range for very large orders; the pool refuses such a line.
  latency_ = static_cast<int32_t>(std::min<int64_t>(3 * static_cast<int64_t>(order) - 3, INT32_MAX - 1));
  CoreHndl<CoreDlym> fresh(new CoreDlym(pool, 2));
  fresh->setdl(latency_);
  fresh->clear();
  dlys_ = fresh;
}

double CoreAdaa::tick_(int32_t channel, double x, double* gain) noexcept {
  if (!dlys_.valid() || (channel != 0 && channel != 1)) {
    if (gainrp && gain != nullptr) *gain = 0.0;
    return x;
  }
  if (!std::isfinite(x)) x = 0.0;
  Chan& ch = chans_[channel];
  if (ch.prefilter) x = fir__(ch, x);
  const double b = ch.v;
  ch.v = x;
  const double eps = (std::min(std::fabs(x), std::fabs(b)) + kTiny) * kTiny;
  const double lo = std::min(x, b) - eps;
  const double hi = std::max(x, b) + eps;
  const double flo = lo < 0.0 ? evalf(tabs_[1], -lo) : evalf(tabs_[0], lo);
  const double fhi = hi < 0.0 ? evalf(tabs_[1], -hi) : evalf(tabs_[0], hi);
  double r = (fhi - flo) / (hi - lo);
  if (gainrp && gain != nullptr) {
    const double mid = lo + hi;
    *gain = 10.0 * std::log10((r * r + kTiny) / (0.25 * mid * mid + kTiny));
  }
  if (!ch.prefilter) r = fir__(ch, r);
  return dlys_->tick_(channel, r);
}
