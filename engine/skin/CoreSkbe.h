#pragma once
// CoreSkbe: one entry of the bitmap registry: the normalised name (the sort
// key), whether it changed since the last take, its kind (0 background, 1
// set-up LED or image), the file's bytes in a shared buffer (empty until
// given) and where they came from.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

struct CoreSkbe {
  CoreStrg name;
  uint8_t changed = 0;
  int32_t kind = 0;
  CoreHndl<CoreVect<uint8_t>> data;
  CoreStrg source;
};
