#pragma once
// hostput: stores (replacing) or adds a value into sample i of host output
// channel c, in the host's float or double format.
#include <cstdint>

inline void hostput(void* const* out, int c, int32_t i, double v, uint8_t dbl, uint8_t replacing) noexcept {
  if (dbl) {
    double& o = static_cast<double*>(out[c])[i];
    o = replacing ? v : o + v;
  } else {
    float& o = static_cast<float*>(out[c])[i];
    o = replacing ? static_cast<float>(v) : o + static_cast<float>(v);
  }
}
