#pragma once
// CoreSkmt: one LED meter: its LEDs sorted by the level they light at, its
// own LED bitmap, and its numeric read-out (strip, formats kept as written,
// range and adjustment). Its routing rows and level source live in the
// routing tables.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkld.h"

struct CoreSkmt {
  uint8_t on = 0;
  uint8_t hasdb = 0;          // the last LED read gave LEDDB
  uint8_t offreversed = 0;
  uint8_t dbexact = 0;
  // by level; mutable: readers of a const layout take its lock
  mutable CoreList<CoreSkld> leds;
  CoreStrg led{CoreStrg::Lent{}, "NULL"};
  int32_t ledx = 0;
  int32_t ledy = 0;
  uint8_t nospeed = 0;        // DISABLELEDSPEED
  CoreStrg numstrip{CoreStrg::Lent{}, "NULL"};
  CoreStrg numformat{CoreStrg::Lent{}, ""};
  CoreStrg numformatmin{CoreStrg::Lent{}, ""};  // below the minimum
  CoreStrg numformatmax{CoreStrg::Lent{}, ""};  // above the maximum
  double nummin = 0.0;
  double nummax = 0.0;
  double numadjust = 0.0;
};
