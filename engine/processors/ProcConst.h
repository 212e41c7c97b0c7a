#pragma once
// ProcConst: how processors read their constants: CONSTn is consts[n - 1];
// a constant the state block does not have reads 0. Integer uses truncate;
// NaN reads 0 and values beyond the 32-bit range saturate.
#include <algorithm>
#include <cstdint>

#include "engine/processors/CoreMstb.h"

struct ProcConst {
  static double val(const CoreMstb& s, int n) {
    return n >= 1 && s.consts.count() >= static_cast<uint32_t>(n) ? *s.consts.at(static_cast<uint32_t>(n - 1)) : 0.0;
  }
  static int32_t integer(const CoreMstb& s, int n) { return toint(val(s, n)); }
  // toint: v truncated to 32 bits; NaN reads 0, values beyond the range saturate.
  static int32_t toint(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  }
  static bool flag(const CoreMstb& s, int n) { return integer(s, n) != 0; }
};
