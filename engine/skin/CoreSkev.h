#pragma once
// CoreSkev: one EVF (envelope follower) scope: canvas, margins, redraw
// settings, colours and its eight lines (boxed: their addresses stay put).
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkel.h"

struct CoreSkev {
  static constexpr uint32_t kLines = 8;

  CoreSkev() { lines.resize(kLines); }
  CoreSkev(const CoreSkev&) = delete;
  CoreSkev& operator=(const CoreSkev&) = delete;

  uint8_t on = 0;
  uint8_t frames = 0;
  CoreBarr<CoreSkel> lines;
  int32_t workbuffer = 1;
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  int32_t marginx = 0;
  int32_t marginy = 0;
  int32_t redraw = 0;
  int32_t stamprepair = 0;  // TIMESTAMPREPAIR
  CoreStrg slope{CoreStrg::Lent{}, "0"};
  CoreStrg gradient1{CoreStrg::Lent{}, "0"};
  CoreStrg gradient2{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg background{CoreStrg::Lent{}, ""};
  CoreStrg foreground{CoreStrg::Lent{}, ""};
};
