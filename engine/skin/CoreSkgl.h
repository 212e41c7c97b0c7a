#pragma once
// CoreSkgl: the skin's global record: edit flag, font names, backgrounds,
// display geometry (34 values, index table in the skin format), overflow and
// bypass LEDs, the XY pads, the routing and sequence tables, colours, the
// add-ons, the slider input map and the host parameter map.
#include <cstdint>
#include <memory>

#include "engine/skin/CorePmap.h"
#include "engine/skin/CorePtbl.h"
#include "engine/skin/CoreSkad.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"
#include "engine/skin/CoreSkpd.h"
#include "engine/skin/CoreSqtb.h"

struct CoreSkgl {
  static constexpr int32_t kGeometry = 34;
  static constexpr int32_t kPads = 2;
  static constexpr int32_t kAddons = 10;
  static constexpr int32_t kInputs = 128;

  // Display geometry indexes.
  enum Geo : int32_t {
    kDisplayX = 0,
    kDisplayY = 1,
    kAddX = 2,
    kAddY = 3,
    kDisplayTop = 4,
    kDisplayBottom = 5,
    kDisplayLeft = 6,
    kDisplayRight = 7,
    kAddChars = 8,
    kAddTop = 9,
    kAddBottom = 10,
    kAddLeft = 11,
    kAddRight = 12,
    kOverflow = 15,  // 15..19: LEDX, LEDY, LEDOFFX, LEDOFFY, FRAMES
    kBypass = 20,    // 20..24 likewise
    kMenuMinX = 29,
    kMenuMaxX = 30,
    kMenuMinY = 31,
    kMenuMaxY = 32,
    kMenuLast = 33,
  };

  CoreSkgl() { reset(); }
  CoreSkgl(const CoreSkgl&) = delete;
  CoreSkgl& operator=(const CoreSkgl&) = delete;

  // reset: every field at its starting value, with fresh tables and map
  // (what the model holds before a skin is read).
  void reset();
  // geo: display geometry entry i (-1 outside).
  int32_t geo(int32_t i) const noexcept { return *geometry.at(i); }

  uint8_t edit = 0;
  int16_t fontcount = 0;
  CoreVect<CoreStrg> fontnames;
  uint8_t globalon = 0;
  CoreStrg background{"NULL"};
  CoreStrg background2{"NULL"};   // BACKGROUNDRU
  uint8_t displayon = 1;
  CoreDvec<int32_t> geometry;
  uint8_t overflowon = 0;
  CoreStrg overflowled{"NULL"};
  CoreStrg overflowoff{"NULL"};
  uint8_t bypasson = 0;
  CoreStrg bypassled{"NULL"};
  CoreStrg bypassoff{"NULL"};
  uint8_t bypassbutton = 0;
  CoreStrg bypassbmp{"NULL"};
  int32_t bypassx = 0;
  int32_t bypassy = 0;
  CoreDvec<CoreSkpd> pads;
  std::shared_ptr<CorePtbl> rtbl;
  CoreHndl<CoreSqtb> sqtb;
  int32_t colortext = 0;
  int32_t colorback = 0;
  CoreDvec<CoreSkad> addons;
  int16_t inmap[kInputs] = {};    // -1: the slot's input lies outside 0..127
  CoreHndl<CorePmap> pmap;
  int32_t chartotal = 0;          // display characters claimed by sliders
};
