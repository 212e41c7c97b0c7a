#pragma once
// KindCases: the published values that RAW nodes and RAWFUN modules share:
// an envelope kind's result r for a first input value, bounded to -1..+1
// unless unbound, published as 2r - 1 and never as a non-finite value.
#include <cmath>
#include <cstdint>
#include <limits>

struct KindCase {
  const char* label;
  const char* kind;
  uint8_t unbound;
  double first;  // the first input value
  double want;   // the published value
};

inline constexpr double kKindNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kKindInf = std::numeric_limits<double>::infinity();

inline const KindCase kKindCases[] = {
    {"1.7 bounded", "first(c)bipolar", 0, 1.7, 1.0},
    {"1.7 unbound", "first(c)bipolar", 1, 1.7, 2.4},
    {"-3 bounded", "first(c)bipolar", 0, -3.0, -3.0},
    {"0.5 gives 0", "first(c)bipolar", 0, 0.5, 0.0},
    {"NaN gives 0", "first(c)bipolar", 0, kKindNan, 0.0},
    {"infinity unbound gives 0", "first(c)bipolar", 1, kKindInf, 0.0},
    {"RSINGLE 1 ms at 48 kHz", "RSINGLE", 0, 0.001, 2.0 * (std::exp(-1.0 / 48.0) - 0.5) - 1.0},
    {"unknown kind: RSINGLE", "nothing", 0, 0.001, 2.0 * (std::exp(-1.0 / 48.0) - 0.5) - 1.0},
};
