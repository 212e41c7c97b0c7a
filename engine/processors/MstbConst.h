#pragma once
// MstbConst: reading the constants of a module's state block, as processors
// do at init (CONSTn is consts[n - 1]).
#include <algorithm>
#include <cstdint>

#include "engine/processors/CoreMstb.h"

// constVal: CONSTn; 0 when the state block has no such constant.
inline double constVal(const CoreMstb& s, int n) {
  return n >= 1 && s.consts.count() >= static_cast<uint32_t>(n) ? *s.consts.at(static_cast<uint32_t>(n - 1)) : 0.0;
}
// constInt: CONSTn truncated to an integer; NaN reads 0, values beyond i32
// saturate.
inline int32_t constInt(const CoreMstb& s, int n) {
  const double v = constVal(s, n);
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
