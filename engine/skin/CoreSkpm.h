#pragma once
// CoreSkpm: one point of an XY pad's map: a pad position and the values its
// two map sliders take there.
#include <cstdint>

struct CoreSkpm {
  int32_t x = 0;
  int32_t y = 0;
  double vx = 0.0;
  double vy = 0.0;
};
