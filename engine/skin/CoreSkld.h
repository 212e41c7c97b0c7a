#pragma once
// CoreSkld: one LED: a button's LED slot, or an entry of a meter's or a
// bitmap indicator's LED list, where `name` is the sort key (the level or
// slope value as a fixed-width text). Present when its bitmap is not "NULL".
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSkld {
  CoreStrg name{CoreStrg::Lent{}, ""};  // sort key
  uint8_t on = 0;                // bitmap != "NULL"
  CoreStrg bitmap{CoreStrg::Lent{}, "NULL"};
  int32_t x = 0;
  int32_t y = 0;
  int32_t priority = 0;
  double db = 0.0;               // meter LEDs: the level in dB it lights at
  double slope = 0.0;            // indicator LEDs: the control value it stands for
  double value = 0.0;            // indicator LEDs: the slope value as the indicator's type reads it
  double pos = 0.0;              // indicator LEDs: place in the list, 0..1
  int32_t numpos = 0;            // meter LEDs: position of the numeric read-out
};
