#include "engine/processors/CoreShpr.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kThird = 0.3333333333333333;

double sgn(double v) noexcept { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// --- Root curves of order n = d -------------------------------------------

// Below this |x|^n the root curves equal x to double precision: atan(b) and
// b / (0.28 b^2 + 1) differ from b by b^2 relative, and the 1/n-th root
// keeps that. Returning x there keeps quiet inputs audible where |x|^n would
// underflow to 0 at high orders.
constexpr double kRootLinear = 1e-16;
// Above this |x|^n, b / (0.28 b^2 + 1) is taken as 1 / (0.28 b + 1 / b) so
// that b^2 cannot overflow to infinity (0 or NaN instead of the curve).
constexpr double kRootLarge = 1e150;

void rootInit(CoreShpp* p, double, double) { p->d = 1.0 + 99.0 * p->a; }

double rootAtan(CoreShpp* p, double x) {
  const double n = p->d;
  const double b = std::pow(std::fabs(x), n);
  if (b < kRootLinear) return x;
  return sgn(x) * std::pow(std::atan(b), 1.0 / n);
}

double rootRational(CoreShpp* p, double x) {
  const double n = p->d;
  const double b = std::pow(std::fabs(x), n);
  if (b < kRootLinear) return x;
  const double r = b > kRootLarge ? 1.0 / (0.28 * b + 1.0 / b) : b / (0.28 * b * b + 1.0);
  return sgn(x) * std::pow(r, 1.0 / n);
}

double rootCeiling(CoreShpp* p, double x) { return std::clamp(rootRational(p, x), -1.0, 1.0); }

// --- "sampled" ---------------------------------------------------------------

void sampledInit(CoreShpp* p, double, double) { p->seg = 0; }

double sampled(CoreShpp* p, double x) {
  if (p->ready == 0 || !p->curve.valid()) return x;
  return sgn(x) * p->curve->evalh(std::fabs(x), p->seg);
}

// --- Continuation curves F(x, t), t = shape b --------------------------------

double fTanh(double x, double) { return std::tanh(x); }
double fTayl1(double x, double) { return x - x * x * x * kThird; }
double fTayl2(double x, double) {
  const double x2 = x * x;
  return x - x2 * x * kThird + 0.13333333333333333 * x2 * x2 * x;
}
double fTayl4(double x, double) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  return x - x3 * kThird + 0.13333333333333333 * x3 * x2 - 0.05396825396825397 * x3 * x2 * x2;
}
double unitRatio(double z) { return z / std::sqrt(z * z + 1.0); }
double fMys(double x, double) { return unitRatio(x); }
double fMus(double x, double t) { return unitRatio(x + t * x * x * x); }
double fMys2(double x, double) {
  const double x2 = x * x;
  return unitRatio(x + 0.16666666666666666 * x2 * x + 0.008333333333333333 * x2 * x2 * x);
}
double fMys3(double x, double t) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double t2 = t * t;
  return unitRatio(x + 0.5 * t * x3 + 0.375 * t2 * t * x3 * x2 + 0.3125 * t2 * t2 * t * x3 * x2 * x2);
}
double fJuh(double x, double) { return 2.0 / (std::exp(-2.0 * x) + 1.0) - 1.0; }

// Continuation: the identity below a (and for NaN), F(x) + a - d from a on;
// d = F(a), so the two meet at x = a.
template <double (*F)(double, double)>
void contInit(CoreShpp* p, double, double) {
  p->d = F(p->a, p->b);
}
template <double (*F)(double, double)>
double cont(CoreShpp* p, double x) {
  if (!(x >= p->a)) return x;
  return F(x, p->b) + p->a - p->d;
}

// --- Waveshapers on the magnitude --------------------------------------------

double wsLow(double x) {
  const double u = std::fabs(x);
  const double v = 1.0 - u + 0.0328847;
  const double v4 = (v * v) * (v * v);
  const double v12 = v4 * v4 * v4;
  return -((1.0 - v12 + (u - 0.032847) * kThird) * 0.75 + 0.01);
}
double w1(double x, double) {
  if (x > 0.320018) return 0.630035;
  if (x > -0.08905) return 3.9375 * x - 6.152 * x * x;
  return wsLow(x);
}
double w2(double x, double) {
  if (x > 0.33368644067) return 0.656945180085;
  if (x > -0.08905) return 3.9375 * x - 5.9 * x * x;
  return wsLow(x) - 0.000501621059878;
}

// Magnitude continuation: the identity for |x| <= a (and for NaN),
// W(x) + a - d beyond.
template <double (*W)(double, double)>
double mcont(CoreShpp* p, double x) {
  if (!(std::fabs(x) > p->a)) return x;
  return W(x, p->b) + p->a - p->d;
}

struct Row {
  ShprInit init;
  ShprXfer xfer;
};

const Row kRows[CoreShpr::kCount] = {
    {&rootInit, &rootAtan},
    {&rootInit, &rootRational},
    {&rootInit, &rootCeiling},
    {&sampledInit, &sampled},
    {&contInit<fTanh>, &cont<fTanh>},
    {&contInit<fTayl1>, &cont<fTayl1>},
    {&contInit<fTayl2>, &cont<fTayl2>},
    {&contInit<fTayl2>, &cont<fTayl2>},
    {&contInit<fTayl4>, &cont<fTayl4>},
    {&contInit<fMys>, &cont<fMys>},
    {&contInit<fMus>, &cont<fMus>},
    {&contInit<fMys2>, &cont<fMys2>},
    {&contInit<fMys3>, &cont<fMys3>},
    {&contInit<fJuh>, &cont<fJuh>},
    {&contInit<w1>, &mcont<w1>},
    {&contInit<w2>, &mcont<w2>},
};

}  // namespace

const char* const CoreShpr::kNames[CoreShpr::kCount] = {
    "basicdesoras", "fastdesoras", "ceilingdesoras", "sampled",  "tanh",     "tanhtayl1",
    "tanhtayl2",    "tanhtayl3",   "tanhtayl4",      "tanhmys",  "tanhmus",  "tanhmys2",
    "tanhmys3",     "tanhjuh",     "waveshaper1",    "waveshaper2",
};

CoreShpr::CoreShpr() : entries(kCount) {
  for (uint32_t i = 0; i < kCount; ++i) {
    const CoreStrg name(kNames[i]);
    *entries.at(i) = CoreHndl<CoreNfun>(new CoreNfun(name, name, kRows[i].init, kRows[i].xfer));
  }
}

bool CoreShpr::pick(const CoreStrg& name, Shaper& out) const {
  if (count() == 0) return false;
  uint32_t pick = 0;
  for (uint32_t i = 0; i < count(); ++i) {
    const CoreHndl<CoreNfun>& e = *entries.at(i);
    if (e.valid() && e->name == name) pick = i;
  }
  const CoreHndl<CoreNfun>& e = *entries.at(pick);
  if (!e.valid()) return false;
  out.name = e->name;
  out.init = e->fn1<ShprInit>();
  out.xfer = e->fn2<ShprXfer>();
  return true;
}
