/*
 * Turns a user curve of levels and gains into line segments, then evaluates them with a remembered
 * segment index. build must finish before evalh runs, as it resizes the arrays evalh reads. n
 * points give n segments, so a single point leaves just the identity.
 */
#include "engine/dsp/CorePwlc.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/dsp/UserCurve.h"
#include "engine/runtime/NumParse.h"

bool CorePwlc::build(const UserCurve* user) {
  clear();
  const UserCurve* node = user != nullptr ? user->points() : nullptr;
  if (node != nullptr) {
    const uint32_t n = node->npts();
    for (uint32_t i = 0; i < n; ++i) {
      const double x = std::pow(10.0, 0.05 * flushd(node->level(i)));
      const double y = node->value(i) * x;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      const CoreStrg key = numkey(x, 10000.0);
      // Two points on one x would make a vertical segment: keep the first.
      if (points.findn(key) != nullptr) continue;
      Point* p = points.insnm(key);
      p->x = x;
      p->y = y;
    }
  }

  const int32_t n = points.count();
  nseg = n;
  const uint32_t un = static_cast<uint32_t>(n);
  lower.resize(un);
  upper.resize(un);
  segs.resize(un);
  if (n > 0) {
    *lower.at(0) = 0.0;
    const Point* prev = points.at(0);
    for (int32_t k = 1; k < n; ++k) {
      const Point* cur = points.at(k);
      const uint32_t uk = static_cast<uint32_t>(k);
      Seg& s = *segs.at(uk);
      // Equal x values share a key and were dropped above, so the divisor is not zero. Points
      // (0.1, 0.1) and (0.5, 0.3) give slope 0.5 and intercept 0.05.
      s.slope = (cur->y - prev->y) / (cur->x - prev->x);
      s.icpt = prev->y - s.slope * prev->x;
      *lower.at(uk) = prev->x;
      *upper.at(uk - 1) = prev->x;
      prev = cur;
    }
    *upper.at(un - 1) = 1.0;
  }
  return n > 0;
}

double CorePwlc::evalh(double x, int32_t& hint) const noexcept {
  // The arrays hold nseg entries after a build; never read past any of them.
  const uint32_t held = std::min({segs.count(), lower.count(), upper.count()});
  const int32_t n = std::min(nseg, static_cast<int32_t>(held));
  if (n <= 0) return x;
  // A hint kept from a longer curve may lie past the end.
  int32_t i = std::clamp(hint, 0, n - 1);
  const auto lo = [this](int32_t k) { return *lower.at(static_cast<uint32_t>(k)); };
  const auto hi = [this](int32_t k) { return *upper.at(static_cast<uint32_t>(k)); };
  // An x exactly on a boundary belongs to the segment above it. The last segment has no upper
  // test, so inputs beyond 1 stay there.
  if (i != n - 1 && x >= hi(i)) {
    while (i < n - 1 && x >= hi(i)) ++i;
  } else if (x < lo(i)) {
    while (i > 0 && x < lo(i)) --i;
  }
  hint = i;
  const Seg& s = *segs.at(static_cast<uint32_t>(i));
  return std::min(x, 1.0) * s.slope + s.icpt;
}
