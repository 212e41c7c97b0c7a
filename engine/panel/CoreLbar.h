#pragma once
// CoreLbar: a level bar: a small bar graph of full-cell characters and one
// partial cell, drawn with the text areas' bar-segment glyphs (code 20 a
// full cell, codes 21 to 25 five to one sixths of a cell).
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreLbar {
  static constexpr int32_t kFullCell = 20;

  int16_t width = 0;           // cells
  int16_t steps = 1;           // steps per cell
  int32_t full = kFullCell;    // full-cell character (its low byte)
  int32_t total = 0;           // width x steps

  // text_: the bar for a level x in [0, 1] (clamped; not a number draws an
  // empty bar): whole cells of the full character, then, for a remainder of
  // r steps, the character full + steps - r. Not padded to the width.
  CoreStrg text_(double x) const;
};
