#include "engine/dsp/CorePzfl.h"

#include "engine/dsp/Denormal.h"

namespace {

// polyexp: the polynomial prod (z - r_i) in ascending powers, n + 1 values.
void polyexp(const double* roots, int n, CoreVect<double>& out) {
  out.resize(static_cast<uint32_t>(n + 1));
  if (n < 1) {
    *out.at(0) = 1.0;
    return;
  }
  *out.at(0) = -roots[0];
  *out.at(1) = 1.0;
  for (int k = 1; k < n; ++k) {
    // multiply by (z - r): walk from the top so each old value is read once
    for (int j = k + 1; j >= 0; --j) {
      const double shifted = j > 0 ? *out.at(static_cast<uint32_t>(j - 1)) : 0.0;
      const double here = j <= k ? *out.at(static_cast<uint32_t>(j)) : 0.0;
      *out.at(static_cast<uint32_t>(j)) = here * -roots[k] + shifted;
    }
  }
}

}  // namespace

CorePzfl::CorePzfl(const double* zeros, int nz, const double* poles, int np) {
  CoreVect<double> zn;
  polyexp(zeros, nz, zn);
  polyexp(poles, np, den);
  order = static_cast<int32_t>(den.count()) - 1;
  num.resize(den.count());  // zero padded
  for (uint32_t i = 0; i < zn.count() && i < num.count(); ++i) *num.at(i) = *zn.at(i);
  state.resize(static_cast<uint32_t>(order + 1));
}

double CorePzfl::tick_(double x) noexcept {
  const int N = order;
  double* s = state.at(0);
  const double* bz = num.at(0);
  const double* az = den.at(0);
  const double y = flushd(x * bz[N] + s[0]);
  for (int i = 0; i < N; ++i) s[i] = flushd(x * bz[N - 1 - i] - y * az[N - 1 - i] + s[i + 1]);
  return y;
}
