/*
 * Holds the settings of one EQ scope as plain data with defaults, and its constructor makes all
 * the inputs, so that code filling or reading the record can index them from 0 to 7 straight away.
 */
#pragma once
// CoreSkeq: one EQ scope: canvas, margins, smoothing, colours and its eight
// external inputs (boxed).
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkqe.h"

struct CoreSkeq {
  static constexpr uint32_t kInputs = 8;

  CoreSkeq() { inputs.resize(kInputs); }
  // Copying is ruled out, so a scope has to be passed by reference or pointer.
  CoreSkeq(const CoreSkeq&) = delete;
  CoreSkeq& operator=(const CoreSkeq&) = delete;

  uint8_t on = 0;
  uint8_t frames = 0;
  CoreBarr<CoreSkqe> inputs;
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  int32_t marginx = 0;
  int32_t marginy = 0;
  int32_t smooth = 0;
  CoreStrg slope{CoreStrg::Lent{}, "0"};
  CoreStrg frequency{CoreStrg::Lent{}, "0"};
  CoreStrg gradient1{CoreStrg::Lent{}, "0"};
  CoreStrg gradient2{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg background{CoreStrg::Lent{}, ""};
  CoreStrg foreground{CoreStrg::Lent{}, ""};
  CoreStrg linecolor{CoreStrg::Lent{}, "0"};
};
