#pragma once
// CoreLevt: one link event appended to a listener's queue: the registration's
// cookie, link kind, target, key and descriptor rest, then the value (0.0 for
// a notification).
#include <cstdint>

class CorePpwr;

struct CoreLevt {
  uint64_t cookie = 0;
  int32_t kind = 0;
  CorePpwr* target = nullptr;
  int32_t key = 0;
  uint8_t rest[12] = {};
  double value = 0.0;
};
