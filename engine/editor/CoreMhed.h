#pragma once
// CoreMhed: menu head: the 20-byte head of a popup menu the effect reports:
// shown flag (byte 0), record count (bytes 4..7), the menu's rectangle in
// display cells (x, y, width, height: 16-bit at 8, 10, 12, 14) and the items
// per column (16-bit at 16). Bytes 1..3 and 18..19 are not read.
#include <cstdint>
#include <cstring>

#include "engine/plugin/CorePmsg.h"

struct CoreMhed {
  uint8_t shown = 0;
  int32_t count = 0;
  int16_t x = 0, y = 0, w = 0, h = 0;
  int16_t percol = 0;

  // read: the head from its 20 little-endian bytes.
  static CoreMhed read(const uint8_t (&b)[CorePmsg::kHeadSize]) noexcept {
    CoreMhed m;
    m.shown = b[0];
    std::memcpy(&m.count, b + 4, 4);
    std::memcpy(&m.x, b + 8, 2);
    std::memcpy(&m.y, b + 10, 2);
    std::memcpy(&m.w, b + 12, 2);
    std::memcpy(&m.h, b + 14, 2);
    std::memcpy(&m.percol, b + 16, 2);
    return m;
  }
};
