// CoreProg::syncpt: the sync position of one vector, the sample that lines up
// across the vectors of an element.
#include <algorithm>
#include <cmath>

#include "engine/program/CoreProg.h"
#include "engine/runtime/CorePbuf.h"

namespace {

// argmax: index of the largest value above `best` (the earliest of equal
// values), -1 when none is larger.
int32_t argmax(const double* v, int32_t n, double best) noexcept {
  int32_t at = -1;
  for (int32_t j = 0; j < n; ++j)
    if (v[j] > best) {
      best = v[j];
      at = j;
    }
  return at;
}

// lobe: the peak of the first positive lobe of v from x on, below w: the scan
// stops at the first value <= 0 once a positive peak was seen.
int32_t lobe(const double* v, int32_t x, int32_t w) noexcept {
  double best = 0.0;
  int32_t o = 0;
  for (int32_t j = x; j < w; ++j) {
    if (best > 0.0 && v[j] <= 0.0) break;
    if (v[j] > best) {
      best = v[j];
      o = j;
    }
  }
  return o;
}

}  // namespace

int32_t CoreProg::syncpt(CoreHndl<CorePool> pool, const CoreHndl<CorePbuf>& l, const CoreHndl<CorePbuf>& r,
                         int32_t count, double balance, uint8_t hrtf, uint8_t train, double trainthr, uint8_t jitter,
                         int32_t index, int32_t first, uint8_t positive, uint8_t firstpeak, double fpthr, int32_t disp,
                         uint8_t raw, uint8_t silver, double silverthr, int32_t silverwin) {
  if ((raw != 0 && silver == 0) || (silver != 0 && index != 0)) return 0;
  // Never read past either buffer.
  const int32_t n = std::max(0, std::min({count, l->count(), r->count()}));
  const double* lv = l->dbl();
  const double* rv = r->dbl();

  // S and Q: the channels as they are, or sign-inverted copies so that the
  // dominant polarity is always searched as a positive peak.
  CorePbuf sbuf;
  CorePbuf qbuf;
  const double* s = lv;
  const double* q = rv;
  if (positive == 0 && firstpeak == 0 && silver == 0 && n > 0) {
    sbuf.allcz(pool, n, CoreStrg("syncpt"));
    qbuf.allcz(pool, n, CoreStrg("syncpt"));
    for (int32_t j = 0; j < n; ++j) {
      sbuf.dbl()[j] = -lv[j];
      qbuf.dbl()[j] = -rv[j];
    }
    s = sbuf.dbl();
    q = qbuf.dbl();
  }
  auto mix = [&](int32_t j) { return (1.0 - balance) * s[j] + balance * q[j]; };
  // maxrule: the maximum rule with its fallbacks.
  auto maxrule = [&]() {
    int32_t u = -1;
    double best = 0.0;
    for (int32_t j = 0; j < n; ++j)
      if (mix(j) > best) {
        best = mix(j);
        u = j;
      }
    if (u >= 0) return u;
    if (index != 0) return first;
    best = 0.0;
    for (int32_t j = 0; j < n; ++j)
      if (std::fabs(mix(j)) > best) {
        best = std::fabs(mix(j));
        u = j;
      }
    return u;
  };

  int32_t f = 0;
  if (silver != 0) {
    const int32_t w = std::max(0, std::min(silverwin, n));
    double top = 0.0;
    for (int32_t j = 0; j < w; ++j) top = std::max({top, lv[j], rv[j]});
    const double thr = silverthr * top;
    int32_t x = w;
    for (int32_t j = 0; j < w; ++j)
      if (lv[j] >= thr || rv[j] >= thr) {
        x = j;
        break;
      }
    // A channel without a positive lobe in the window (a silent one) answers
    // lobe's start value 0, which the minimum then takes: a stereo vector
    // with one silent channel syncs at sample 0. Kept so, since programs
    // aligned in this mode keep their kernels where they were.
    f = x < w ? std::min(lobe(lv, x, w), lobe(rv, x, w)) : 0;
  } else if (hrtf != 0) {
    // One shared best over S then Q: the larger peak wins, S on a tie.
    f = -1;
    double best = 0.0;
    for (const double* c : {s, q})
      for (int32_t j = 0; j < n; ++j)
        if (c[j] > best) {
          best = c[j];
          f = j;
        }
    if (f < 0)
      for (const double* c : {s, q})
        for (int32_t j = 0; j < n; ++j)
          if (std::fabs(c[j]) > best) {
            best = std::fabs(c[j]);
            f = j;
          }
  } else if (train != 0 && (index != 0 || trainthr > 0.0)) {
    if (index != 0) {
      f = first;
    } else {
      double top = 0.0;
      for (int32_t j = 0; j < n; ++j) top = std::max(top, mix(j));
      f = -1;
      for (int32_t j = 0; j < n && f < 0; ++j)
        if (mix(j) > top * trainthr) f = j;
      if (f < 0) {
        top = 0.0;
        for (int32_t j = 0; j < n; ++j) top = std::max(top, std::fabs(mix(j)));
        f = 0;
        for (int32_t j = 0; j < n; ++j)
          if (std::fabs(mix(j)) > top * trainthr) {
            f = j;
            break;
          }
      }
    }
  } else if (firstpeak != 0) {
    double best = 0.0;
    int32_t z = -1;
    bool above = false;
    for (int32_t j = 0; j < n; ++j) {
      const double m = mix(j);
      if (above && m <= 0.0) break;
      if (m > best) {
        best = m;
        z = j;
      }
      if (m > fpthr) above = true;
    }
    f = z >= 0 ? z : maxrule();
  } else if (jitter != 0) {
    const int32_t y = std::max(argmax(s, n, 0.0), 0);
    const int32_t z = std::max(argmax(q, n, 0.0), 0);
    f = static_cast<int32_t>((1.0 - balance) * y + balance * z);
  } else {
    f = maxrule();
  }

  if (disp == 0) return f;
  const int64_t d = int64_t{f} + disp;
  return static_cast<int32_t>(std::clamp<int64_t>(d, 0, std::max(count - 1, 0)));
}
