#pragma once
// CoreRtsp: the parameters of one routing step as the routing operations
// (CoreRter) read them: two channel indices, a gain, and the two indices
// again as bytes (the form the unchecked copy uses).
#include <cstdint>

struct CoreRtsp {
  int32_t cha = 0;   // channel a
  int32_t chb = 0;   // channel b
  double gain = 0.0;
  uint8_t chab = 0;  // channel a as a byte
  uint8_t chbb = 0;  // channel b as a byte
};
