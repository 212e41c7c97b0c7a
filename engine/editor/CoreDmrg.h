#pragma once
// CoreDmrg: display margins: the margin cells of one font, which paint the
// display's border with the blank glyph: a shown flag and a control each.
#include <cstdint>
#include <vector>

#include "engine/editor/CoreFont.h"

struct CoreDmrg {
  std::vector<uint8_t> shown;
  std::vector<CoreFont*> cells;  // one panel reference each (null before creation)
};
