#pragma once
// CoreSkqe: one external input of an EQ scope.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSkqe {
  uint8_t on = 0;
  int32_t routing = -1;
  int32_t external = -1;
  int32_t linesize = 0;
  CoreStrg linecolor{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg gradient{CoreStrg::Lent{}, "0"};
};
