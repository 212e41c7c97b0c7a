#pragma once
// CoreSkxy: one XY scope: canvas, margins, slope kind and maximum, colours
// and its eight external inputs (boxed).
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkxe.h"

struct CoreSkxy {
  static constexpr uint32_t kInputs = 8;

  CoreSkxy() { inputs.resize(kInputs); }
  CoreSkxy(const CoreSkxy&) = delete;
  CoreSkxy& operator=(const CoreSkxy&) = delete;

  uint8_t on = 0;
  uint8_t frames = 0;
  CoreBarr<CoreSkxe> inputs;
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  int32_t marginx = 0;
  int32_t marginy = 0;
  int32_t slopetype = 0;
  double slopemax = 0.0;
  CoreStrg slope{CoreStrg::Lent{}, "0"};
  CoreStrg gradient1{CoreStrg::Lent{}, "0"};
  CoreStrg gradient2{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg background{CoreStrg::Lent{}, ""};
  CoreStrg foreground{CoreStrg::Lent{}, ""};
};
