#pragma once
// CoreLreg: one registration of a listener at an editor message interface:
// kinds 0-2 are parameter links keyed by a host parameter number, kind 3 a
// notification link keyed by a message id. The descriptor rest is copied
// unread into every event.
#include <cstdint>

class CoreLque;
class CorePpwr;

struct CoreLreg {
  CoreLque* listener = nullptr;
  uint64_t cookie = 0;
  int32_t kind = 0;
  CorePpwr* target = nullptr;
  int32_t key = 0;
  uint8_t rest[12] = {};
};
