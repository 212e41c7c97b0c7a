/*
 * Holds a channel's settings as plain values whose defaults leave it off, with routing and evf at
 * -1 and the colour texts at "0".
 */
#pragma once
// CoreSkmc: one channel of a meter scope.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSkmc {
  uint8_t on = 0;
  int32_t routing = -1;
  int32_t evf = -1;
  int32_t workbuffer = 0;
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg gradient{CoreStrg::Lent{}, "0"};
  uint8_t reversed = 0;
  uint8_t fillreversed = 0;
  int32_t sizeup = 0;
  int32_t sizedown = 0;
  int32_t minmax = 0;
  int32_t quantized = 0;
};
