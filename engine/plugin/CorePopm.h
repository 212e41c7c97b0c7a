#pragma once
// CorePopm: one popup-menu record shared by the effect, the display
// interface (which fills it) and the editor (which reads it): an opaque
// 20-byte head, the item count and the owned item array. CorePopi is one
// item: a value and a terminated text of at most 128 bytes.
#include <cstdint>

struct CorePopi {
  int32_t value = 0;
  char text[128] = {};
};
static_assert(sizeof(CorePopi) == 132, "popup item layout");

struct CorePopm {
  uint8_t head[20] = {};
  int32_t count = 0;
  CorePopi* items = nullptr;

  CorePopm() = default;
  ~CorePopm() {
    if (count != 0) delete[] items;
  }
  CorePopm(const CorePopm&) = delete;
  CorePopm& operator=(const CorePopm&) = delete;
};
