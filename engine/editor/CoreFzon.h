#pragma once
// CoreFzon: frame zone: one named mouse zone of the editor frame, bound to
// the control (a popup menu) that a click inside triggers. All four edges
// belong to the zone. A cell-mode zone was given in display cells and is
// tested only for clicks on the display.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

namespace tvgui {
class Control;
}

struct CoreFzon {
  CoreStrg name;  // "MENU" or "MENU" followed by the row
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  tvgui::Control* control = nullptr;  // not owned; null while unbound
  uint8_t cellmode = 0;
  uint8_t ready = 0;    // a click may trigger the zone
  uint8_t enabled = 1;  // consulted for pixel-mode zones only

  bool inside(double x, double y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};
