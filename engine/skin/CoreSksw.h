#pragma once
// CoreSksw: one screw drawn on the panel: present flag, bitmap and position.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSksw {
  uint8_t on = 0;
  CoreStrg bitmap{CoreStrg::Lent{}, "NULL"};
  int32_t x = 0;
  int32_t y = 0;
};
