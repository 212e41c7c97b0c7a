#pragma once
// CoreSetn: one set-up entry of a set-up store: its name (the sort key),
// the original file name it loads ("0": none), the names of the entries
// after and before it in list order (the list wraps around), and the values
// a resizing or direct add-on reads with it.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSetn {
  CoreStrg name;              // FILENAME
  CoreStrg original{"0"};     // ORIGINALFILENAME ("0": none)
  CoreStrg next;              // the following entry's name (the last names the first)
  CoreStrg previous;          // the preceding entry's name (the first names the last)
  double resize = 1.0;        // resize mode: RESIZEVALUE
  double dflt = 0.0;          // direct mode: DEFAULTVALUE
  int32_t type = 0;           // direct mode: TYPE
  int32_t mix = 0;            // direct mode: MIX (1-based)
  int32_t routing = 0;        // direct mode: ROUTING (1-based)
};
