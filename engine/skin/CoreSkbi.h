#pragma once
// CoreSkbi: one bitmap indicator: shows a control value by the LED whose
// breakpoint the value has reached. LEDs sorted by slope value, one
// breakpoint per LED, and the tables of the hunting search over them.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreVect.h"
#include "engine/skin/CoreSkld.h"

struct CoreSkbi {
  uint8_t on = 0;
  uint8_t single = 0;
  uint8_t mixon = 0;
  int32_t type = 0;           // 0 slope values as written, 1 in percent
  int32_t routing = -1;
  int32_t mix = -1;
  int32_t count = 0;          // LEDs
  int32_t priority = 0;
  int32_t enablerouting = -1;
  int32_t enablemix = -1;
  // by slope value; mutable: readers of a const layout take its lock
  mutable CoreList<CoreSkld> leds;
  CoreVect<double> brk;       // breakpoints, list order
  int32_t start = -1;         // hunting search: start index
  CoreVect<int32_t> stepw;    // hunting search: steps
  CoreVect<double> grid;      // hunting search: positions 0..1
  uint8_t desc = 0;
};
