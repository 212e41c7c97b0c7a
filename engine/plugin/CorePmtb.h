#pragma once
// CorePmtb: one popup-menu table shared by the effect, the display
// interface (which fills it) and the editor (which reads it): the 20-byte
// header last sent, the row count and the owned rows. CorePopi is one row:
// the row index of its parent entry (-1 at the top level) and a terminated
// text of at most 127 characters.
#include <cstdint>

struct CorePopi {
  int32_t value = 0;
  char text[128] = {};
};
static_assert(sizeof(CorePopi) == 132, "popup item layout");

struct CorePmtb {
  uint8_t head[20] = {};
  int32_t count = 0;
  CorePopi* items = nullptr;

  CorePmtb() = default;
  ~CorePmtb() {
    if (count != 0) delete[] items;
  }
  CorePmtb(const CorePmtb&) = delete;
  CorePmtb& operator=(const CorePmtb&) = delete;
};
