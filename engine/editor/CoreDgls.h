#pragma once
// CoreDgls: display glyph set: the cells of one font and glyph kind (0
// normal, 1 negative, 2 double size) of the display panel: the main and
// additional cell counts and columns of the kind's text area, the glyph
// size in pixels, the strip's frame count, each cell's shown flag, control
// and tag, and the glyph strip.
#include <cstdint>
#include <vector>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreFont.h"

struct CoreDgls {
  int32_t total = 0;   // main + additional cells
  int32_t main = 0;    // main rows x main columns
  int32_t add = 0;     // additional rows x additional columns
  int32_t mcols = 0;   // main columns
  int32_t acols = 0;   // additional columns
  int32_t gw = 6;      // glyph width in pixels
  int32_t gh = 12;     // glyph height in pixels
  int32_t frames = 1;  // frames of the strip: highest glyph + 1
  std::vector<uint8_t> shown;
  std::vector<CoreFont*> cells;  // one panel reference each (null before creation)
  int32_t kind = 200;            // kind id: 200 + kind
  std::vector<int32_t> tags;     // kind id + 1 + cell index
  CoreBitm* strip = nullptr;     // held by the bitmap pool
};
