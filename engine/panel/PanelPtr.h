#pragma once
// PanelPtr: the editor's pointer record (message 100101) as the panel reads
// it: 12 bytes, the first two 32-bit values the pointer's x and y.
#include <cstdint>
#include <cstring>

#include "engine/plugin/CorePpwr.h"

inline constexpr int32_t kPointerMsg = 100101;

// ptrread: reads x and y from `effect`; false without an effect or when the
// message was refused (x and y untouched).
inline bool ptrread(CorePpwr* effect, int32_t& x, int32_t& y) {
  if (effect == nullptr) return false;
  uint8_t rec[12] = {};
  int32_t size = static_cast<int32_t>(sizeof rec);
  if (effect->getms(kPointerMsg, 0, 0, rec, &size) != CorePpwr::kDone || size != static_cast<int32_t>(sizeof rec))
    return false;
  std::memcpy(&x, rec, sizeof x);
  std::memcpy(&y, rec + 4, sizeof y);
  return true;
}
