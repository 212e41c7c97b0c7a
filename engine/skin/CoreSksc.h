#pragma once
// CoreSksc: the scope holder: the skin's EVF, XY, EQ and meter scopes, each
// kind with its section flag. The arrays are boxed and made once, so the
// controller and the editor may keep the records' addresses.
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/skin/CoreSkeq.h"
#include "engine/skin/CoreSkev.h"
#include "engine/skin/CoreSkms.h"
#include "engine/skin/CoreSkxy.h"

struct CoreSksc {
  static constexpr uint32_t kEvf = 8;
  static constexpr uint32_t kXy = 8;
  static constexpr uint32_t kEq = 8;
  static constexpr uint32_t kMeter = 16;

  CoreSksc() {
    evf.resize(kEvf);
    xy.resize(kXy);
    eq.resize(kEq);
    meter.resize(kMeter);
  }
  CoreSksc(const CoreSksc&) = delete;
  CoreSksc& operator=(const CoreSksc&) = delete;

  uint8_t evfon = 0;
  CoreBarr<CoreSkev> evf;
  uint8_t xyon = 0;
  CoreBarr<CoreSkxy> xy;
  uint8_t eqon = 0;
  CoreBarr<CoreSkeq> eq;
  uint8_t meteron = 0;
  CoreBarr<CoreSkms> meter;
};
