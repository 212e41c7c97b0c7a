#pragma once
// CoreSkpd: one XY pad: its bitmap and area, the slider slots its x, y, z
// and r values drive (-1: none), the two sliders of its map with the map's
// points, and its quantize steps.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkpm.h"

struct CoreSkpd {
  uint8_t on = 0;
  CoreStrg bitmap{CoreStrg::Lent{}, "NULL"};
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  int32_t sx = -1;       // slider slot of the x axis
  int32_t sy = -1;
  int32_t sz = -1;
  int32_t sr = -1;
  int32_t mapx = -1;     // slider slots of the map's axes
  int32_t mapy = -1;
  int32_t qx = 0;
  int32_t qy = 0;
  CoreList<CoreSkpm> points;
};
