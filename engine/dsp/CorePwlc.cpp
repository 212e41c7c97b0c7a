#include "engine/dsp/CorePwlc.h"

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
