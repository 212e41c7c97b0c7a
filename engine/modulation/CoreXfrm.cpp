#include "engine/modulation/CoreXfrm.h"

#include <cstdint>

#include "engine/dsp/Denormal.h"
#include "engine/runtime/NumUtil.h"

namespace {

// unit: the bipolar control value a as a position 0..1.
double unit(double a) noexcept { return flushd((a + 1.0) * 0.5); }
// rounded: the transforms' rounding expression, trunc(x + 0.05) up to double
// rounding, before the conversion to an integer.
double rounded(double x) noexcept { return (x * 10.0 + 0.5) * 0.1; }
// index: a table index from the rounding of x; out-of-range and NaN inputs
// give a bounded index (NaN gives 0) that the callers treat like any other.
int64_t index(double x) noexcept { return truncsat(rounded(x), INT32_MIN, INT32_MAX); }
// notempo: the tempo is zero, denormal, not positive or not a number.
bool notempo(double c) noexcept { return !(flushd(c) > 0.0); }

// fixedstep: u x b quantised to steps of Step microseconds. The step count
// and its product with the step are 64-bit integers, limited so that the
// product cannot overflow.
template <int64_t Step>
double fixedstep(double a, double b, double) {
  constexpr int64_t kLimit = INT64_MAX / Step;
  const double x = unit(a) * b * (1.0 / static_cast<double>(Step));
  return static_cast<double>(truncsat(rounded(x), -kLimit, kLimit) * Step);
}

double linear(double a, double b, double) { return unit(a) * b; }

template <int N>
double barquant(double a, double b, double c) {
  if (notempo(c)) return 0.0;
  const double q = 240000000.0 / c * (1.0 / N);
  return static_cast<double>(truncsat(rounded(unit(a) * b / q), INT64_MIN, INT64_MAX)) * q;
}

double notelen(double a, double b, double c) {
  if (notempo(c)) return 0.0;
  const double L = 240000000.0 / c;
  const int64_t i = index(unit(a) * 7.0);
  static constexpr double kDiv[8] = {0.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625};
  const double base = (i >= 0 && i < 8) ? L * kDiv[i] : L;
  const double v = flushd((b + 1.0) * 0.5);
  const int64_t j = -truncsat((v * 7.0 * 10.0 + 0.5) * -0.1, INT32_MIN, INT32_MAX);
  static constexpr double kMod[8] = {1.0, 1.5, 0.5, 2.0 / 3.0, 0.75, 0.8, 5.0 / 6.0, 6.0 / 7.0};
  return base * ((j >= 0 && j < 8) ? kMod[j] : 1.0);
}

double values21(double a, double, double c) {
  if (notempo(c)) return 0.0;
  const double P = c * 16666.666666666668;
  static constexpr double kF[22] = {0.0,      1.0,       0.5,        0.25,         0.125,       0.0625,
                                    0.03125,  0.015625,  1.5,        0.75,         0.375,       0.1875,
                                    0.09375,  0.046875,  0.0234375,  1.0 / 12.0,   1.0 / 24.0,  1.0 / 48.0,
                                    1.0 / 96.0, 0.1,     0.05,       0.025};
  const int64_t i = index(unit(a) * 21.0);
  return P * ((i >= 0 && i < 22) ? kF[i] : 1.0);
}

}  // namespace

CoreXfrm::CoreXfrm() {
  struct Def {
    const char* name;
    Fn fn;
  };
  static constexpr Def kDefs[kEntries] = {
      {"+a(1ms) range b", &fixedstep<1000>},
      {"+a(10ms) range b", &fixedstep<10000>},
      {"+a(100ms) range b", &fixedstep<100000>},
      {"21 values", &values21},
      {"+a(1000ms) range b", &fixedstep<1000000>},
      {"+a(100us) range b", &fixedstep<100>},
      {"lemon", &notelen},
      {"lfo", &linear},
      {"lemon quantize not", &linear},
      {"lemon quantize 4", &barquant<4>},
      {"lemon quantize 8", &barquant<8>},
      {"lemon quantize 16", &barquant<16>},
      {"lemon quantize 32", &barquant<32>},
      {"lemon quantize 64", &barquant<64>},
  };
  for (int32_t i = 0; i < kEntries; ++i) entries_[i] = CoreHndl<Entry>(new Entry(CoreStrg(kDefs[i].name), kDefs[i].fn));
}

CoreHndl<CoreXfrm::Entry> CoreXfrm::find(const CoreStrg& name) const {
  int32_t found = 0;
  for (int32_t i = 0; i < kEntries; ++i)
    if (entries_[i]->name == name) found = i;
  return entries_[found];
}
