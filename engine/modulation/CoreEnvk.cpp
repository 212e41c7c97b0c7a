#include "engine/modulation/CoreEnvk.h"

#include <cmath>
#include <cstdint>

namespace {

using Args = CoreEnva;

// first: inc[0]; 0 when the caller gave no values (lenc counts them).
double first(const Args& in) noexcept { return in.inc != nullptr && in.lenc > 0 ? in.inc[0] : 0.0; }

// smooth: exp(-1 / (x * r)), the one-pole coefficient of time constant x s.
double smooth(double x, double r) noexcept { return std::exp(-1.0 / (x * r)); }

// rsingle: raw one-value envelope (x in seconds).
double rsingle(const Args& in) { return smooth(first(in), in.srate) - 0.5; }

// rmulti: the table inc[1..lenc-1] read piecewise-linearly at p = a * 1e8 / (1 / b).
// Fewer than two values give v[0] (0 with none) instead of reading past them.
double rmulti(const Args& in) {
  if (in.inc == nullptr || in.lenc < 2) return first(in);
  const double* v = in.inc;
  const int32_t n = in.lenc;
  const double p = in.a * 100000000.0 / (1.0 / in.b);
  const double f = std::floor(p);
  // A NaN or a value out of the 32-bit range counts as a failed conversion,
  // which gives v[1] like a negative position.
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) return v[1];
  const int64_t j = static_cast<int64_t>(f) + 1;
  if (j < 1) return v[1];
  if (j >= n - 1) return v[n - 1];
  return v[j] + (v[j + 1] - v[j]) * (p - f);
}

// firstc: |x| limited to 1.
double firstc(const Args& in) {
  const double x = std::fabs(first(in));
  return x < 1.0 ? x : 1.0;
}

// rsinks: raw one-value envelope with x in milliseconds.
double rsinks(const Args& in) { return smooth(first(in) * 1000.0, in.srate) - 0.5; }

// rsaddks: both first values' millisecond envelopes added; without second
// values (ind null or lend <= 0) the second term is 0.
double rsaddks(const Args& in) {
  const double x = first(in);
  const double z = in.ind != nullptr && in.lend > 0 ? smooth(in.ind[0] * 1000.0, in.srate) : 0.0;
  return z + smooth(x * 1000.0, in.srate) - 0.5;
}

// firstu: |x|.
double firstu(const Args& in) { return std::fabs(first(in)); }

// firstb: x unchanged.
double firstb(const Args& in) { return first(in); }

struct Kind {
  const char* key;
  const char* name;
  uint8_t flag;
  CoreEnve::Fn fn;
};

const Kind kTable[CoreEnvk::kKinds] = {
    {"RSINGLE", "Raw 1 value envelope", 1, &rsingle},
    {"RMULTI", "Raw multi value envelope", 0, &rmulti},
    {"first(c)", "First value c", 1, &firstc},
    {"RSINGLE(ks)", "Raw 1 value envelope ks", 1, &rsinks},
    {"RSINGLEADD(ks)", "Raw 1+2 value envelope ks", 1, &rsaddks},
    {"first(c)unbound", "First value c unbound", 1, &firstu},
    {"first(c)bipolar", "First value c bipolar", 1, &firstb},
};

}  // namespace

CoreEnvk::CoreEnvk() {
  for (uint32_t i = 0; i < kKinds; ++i) {
    const Kind& k = kTable[i];
    kinds_[i] = CoreHndl<CoreEnve>(new CoreEnve(CoreStrg(k.key), CoreStrg(k.name), k.fn, k.flag));
  }
}

CoreHndl<CoreEnve> CoreEnvk::find_(const CoreStrg& key) const {
  uint32_t hit = 0;
  for (uint32_t i = 0; i < kKinds; ++i)
    if (kinds_[i]->name == key) hit = i;
  return kinds_[hit];
}
