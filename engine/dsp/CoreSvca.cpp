/*
 * Evaluation runs down the tree: procs finds the interval and weight for its control value, blend
 * fetches the two neighbours, running procs on members first, and xfmix2 writes their weighted sum
 * into output. The values and hardf arrays pass down unchanged, and each selector indexes them
 * with its own control. The breakpoints must be set before procs has an effect: with no count or a
 * negative control it returns and leaves output as it was.
 */
#include "engine/dsp/CoreSvca.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernels/TvAsBr01/TvAsBr01.h"

CoreSvca::CoreSvca(CoreHndl<CorePool> pool_, int32_t rate_, int32_t klen_)
    : output(new CoreAbuf(pool_, std::max(klen_, 0), 2)), pool(pool_), rate(rate_), klen(std::max(klen_, 0)) {}

void CoreSvca::setbp(const CoreVect<double>& bp, int32_t ctl) {
  count = static_cast<int32_t>(bp.count());
  bps.copy(bp);
  scales.resize(bp.count());
  // Each skip is half the one before, never below 1, so the search can always move: 8 breakpoints
  // give 4, 2, 1, 1 and so on.
  skips.resize(bp.count());
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t u = static_cast<uint32_t>(i);
    // A zero gap (equal neighbours) is a step: nothing blends across it.
    const double gap = i + 1 < count ? *bps.at(u + 1) - *bps.at(u) : 0.0;
    *scales.at(u) = gap > 0.0 ? 1.0 / gap : 0.0;
    *skips.at(u) = i == 0 ? std::max(1, count / 2) : std::max(1, *skips.at(u - 1) / 2);
  }
  hard = 0;
  control = ctl;
}

void CoreSvca::colct(CoreArry<CoreSvca>& list) const {
  for (uint32_t i = 0; i < members.count(); ++i) {
    CoreSvca* m = *members.at(i);
    if (m == nullptr) continue;
    // The member goes in before its own descendants, and one reachable by two paths is listed
    // twice.
    list.append(m);
    m->colct(list);
  }
}

void xfmix2(const CoreAbuf* a, const CoreAbuf* b, CoreAbuf& out, int32_t n, double w) noexcept {
  // Clearing comes before the early return, so a call with nothing to mix leaves silence, not the
  // previous result.
  for (int16_t c = 0; c < out.channels(); ++c) std::fill(out.chanl(c), out.chanl(c) + out.samples(), 0.0);
  n = std::min(n, out.samples());
  if (n < 1 || out.channels() < 2) return;
  double* o0 = out.chanl(0);
  double* o1 = out.chanl(1);
  auto add = [&](const CoreAbuf* s, double g) {
    if (s == nullptr || s->channels() < 2 || s->samples() < n) return;
    double* i0 = s->chanl(0);
    double* i1 = s->chanl(1);
    asmbridge_mixr2(n, &o0, &o1, &i0, &i1, g);
  };
  add(a, w);
  add(b, 1.0 - w);
}

void CoreSvca::blend(int32_t c, int32_t upper, double w, const double* values, const uint8_t* hardf,
                     double pass) noexcept {
  const CoreAbuf* a = nullptr;
  const CoreAbuf* b = nullptr;
  if (kmode != 0) {
    a = c < static_cast<int32_t>(kernels.count()) ? kernels.at(static_cast<uint32_t>(c))->get() : nullptr;
    b = upper < static_cast<int32_t>(kernels.count()) ? kernels.at(static_cast<uint32_t>(upper))->get() : nullptr;
  } else {
    CoreSvca* ma = c < static_cast<int32_t>(members.count()) ? *members.at(static_cast<uint32_t>(c)) : nullptr;
    CoreSvca* mb = upper < static_cast<int32_t>(members.count()) ? *members.at(static_cast<uint32_t>(upper)) : nullptr;
    if (ma != nullptr) {
      ma->procs(values, hardf, pass);
      a = ma->output.get();
    }
    // At the last breakpoint, or with a hard flag, both neighbours are the same member, which must
    // not be processed twice.
    if (mb != nullptr && mb != ma) mb->procs(values, hardf, pass);
    if (mb != nullptr) b = mb->output.get();
  }
  xfmix2(a, b, *output, klen, w);
}

void CoreSvca::procs(const double* values, const uint8_t* hardf, double pass) noexcept {
  const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(bps.count()));
  if (n < 1 || control < 0) return;
  double v = values[control];
  if (std::isnan(v)) v = -std::numeric_limits<double>::infinity();
  const bool h = hard != 0 || hardf[control] != 0;
  const double* bp = bps.at(0);
  int32_t c = 0;
  if (n >= 3) {
    // Coarse to fine: halving steps from the middle.
    c = *skips.at(0);
    for (int32_t k = 1;; ++k) {
      const int32_t d = *skips.at(static_cast<uint32_t>(std::min(k, n - 1)));
      // The bound keeps c at n - 2 or below after a step up, so bp[c + 1] stays inside the array.
      if (v > bp[c + 1] && c + d < n - 1) {
        c += d;
        continue;
      }
      if (v >= bp[c] || c - d < 0) break;
      c -= d;
    }
    // Settle on the interval itself (the steps may stop one gap short).
    while (c > 0 && v < bp[c]) --c;
  }
  // c is the last breakpoint at or below v, so a value on a repeated
  // breakpoint takes the upper side of its step whatever the search did.
  while (c + 1 < n && v >= bp[c + 1]) ++c;
  int32_t upper = c;
  double w = 1.0;
  if (!h) {
    // The order of the max arguments matters: minus infinity times a zero scale is NaN, and max
    // then returns its first argument, 0. With breakpoints 0, 10, 20 and v = 15, c is 1, t is 0.5
    // and both neighbours get half.
    const double t = c + 1 < n ? std::max(0.0, (v - bp[c]) * *scales.at(static_cast<uint32_t>(c))) : 0.0;
    upper = std::min(c + 1, n - 1);
    w = 1.0 - std::min(t, 1.0);
  }
  blend(c, upper, w, values, hardf, pass);
}
