#pragma once
// edtables: the entry types of the editor's tables. Construction fills their
// geometry and bitmaps from the skin (or built-in defaults); open turns them
// into views, close releases the views and keeps the geometry, and the
// destructor drops the rest.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreKkgr.h"
#include "engine/editor/CoreNdsp.h"
#include "engine/editor/CoreVgrp.h"
#include "engine/panel/CoreNfld.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

namespace tvgui {
class Control;
class View;
class PushButton;
}  // namespace tvgui
class CorePdxy;

// CorePcst: control state of one slider slot: its bitmaps, rectangle and
// travel, the control open made for it, its pad role and numeric display.
struct CorePcst {
  static constexpr int32_t kSlots = 20;

  CorePcst();
  CorePcst(const CorePcst&) = delete;
  CorePcst& operator=(const CorePcst&) = delete;

  CoreBitm* bitmaps[kSlots] = {};   // slot 0 is the main bitmap
  CoreBitm* numled = nullptr;       // numeric display's glyph strip
  uint8_t numbers[kSlots] = {};     // the slider record's bitmap numbers
  uint8_t hasranges = 0;
  tvgui::Control* control = nullptr;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // scaled
  int32_t travel = 0;               // scaled slider height
  int32_t reported = 0;             // travel as announced to the effect
  uint8_t padaxis = 0;              // driven by a pad axis
  uint8_t padr = 0;                 // driven by a pad's r value
  uint8_t rotary = 1;
  int32_t padindex = 0;
  int32_t axis = 0;                 // 0 x, 1 y
  double lastshown = -1.0;
  double lastgesture = 0.0;         // days of the editor clock, by tag
  CoreHndl<CoreNdsp> ndsp;
  uint8_t knob = 0;
};

// CoreLmpp: lamp pair of one slider: top and bottom lamp views and places.
struct CoreLmpp {
  uint8_t present = 0;
  tvgui::Control* views[2] = {nullptr, nullptr};
  int32_t x[2] = {0, 0};
  int32_t y[2] = {0, 0};
};

// CoreMled: one LED of a meter or bitmap indicator.
struct CoreMled {
  uint8_t present = 0;
  double threshold = 0.0;
  int32_t x = 0, y = 0;  // scaled
  tvgui::Control* view = nullptr;
  CoreBitm* bitmap = nullptr;
  int32_t numpos = 0;
};

// CoreMtre: one meter: LEDs (or a bar), direction, fall time, numeric
// read-out and the exact-dB map.
struct CoreMtre {
  CoreMtre() : group(new CoreVgrp(0, CoreHndl<CoreFrme>())), field(new CoreNfld()) {}
  CoreMtre(const CoreMtre&) = delete;
  CoreMtre& operator=(const CoreMtre&) = delete;
  // led: item l, made on first access (null for a negative index).
  CoreMled* led(int32_t l);

  uint8_t bar = 0;
  uint8_t numeric = 0;
  double direction = -1.0;
  double fall = 0.0;
  double nummin = 0.0, nummax = 0.0, numadjust = 0.0;
  int16_t count = 0;
  double last = 0.0;
  CoreHndl<CoreVgrp> group;
  std::vector<CoreMled> leds;
  std::map<CoreStrg, int32_t> exact;  // exact-dB key -> LED index
  CoreSema exactlock;
  CoreBitm* barbitmap = nullptr;
  CoreHndl<CoreNfld> field;
  CoreStrg glyphs;  // numeric glyph set
  CoreStrg format, formatmin, formatmax;
};

// CoreBixe: one bitmap indicator.
struct CoreBixe {
  CoreBixe() : group(new CoreVgrp(0, CoreHndl<CoreFrme>())) {}
  CoreBixe(const CoreBixe&) = delete;
  CoreBixe& operator=(const CoreBixe&) = delete;
  CoreMled* led(int32_t l);

  CoreHndl<CoreVgrp> group;
  std::vector<CoreMled> leds;
  int32_t count = 0;
  double last = 0.0;
  int32_t lastindex = 0;
  uint8_t dirty = 0;
};

// CoreScwe: one screw.
struct CoreScwe {
  uint8_t present = 0;
  CoreBitm* bitmap = nullptr;
  CoreHndl<CoreVgrp> group;
  int32_t x = 0, y = 0;
};

// CoreLmpa: lamp A (the overflow lamp); frame count -1 when on and off are
// separate images.
struct CoreLmpa {
  uint8_t present = 0;
  int32_t x = 0, y = 0, offx = 0, offy = 0;
  int16_t frames = 0;
};

// CoreLmpb: lamp B (the bypass lamp) with its optional button.
struct CoreLmpb {
  uint8_t present = 0;
  int32_t x = 0, y = 0, offx = 0, offy = 0;
  int16_t frames = 0;
  CoreBitm* lamp = nullptr;
  CoreBitm* off = nullptr;
  CoreHndl<CoreVgrp> group;
  uint8_t button = 0;
  CoreBitm* buttonbmp = nullptr;
  tvgui::PushButton* buttonview = nullptr;
  int32_t bx = 0, by = 0;
};

// CorePade: one XY pad: handle, view, area and the slider slots it drives.
struct CorePade {
  uint8_t present = 0;
  CoreBitm* handle = nullptr;
  CorePdxy* view = nullptr;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // scaled area
  int32_t sx = -1, sy = -1, sr = -1, sz = -1;
  int32_t qx = 0, qy = 0;
  double width = 0.0, height = 0.0;  // unscaled area
};

// CoreBtne: one button (set-up item or extra button) with its lamp slots.
struct CoreBtne {
  static constexpr int32_t kSlots = 4;
  struct Slot {
    CoreBitm* bitmap = nullptr;
    CoreHndl<CoreVgrp> group;
    int32_t px = 0, py = 0;  // scaled position
    int32_t tag = 0;
    int32_t x = 0, y = 0;
  };

  CoreBitm* on = nullptr;
  CoreBitm* off = nullptr;
  int32_t onx = 0, ony = 0, offx = 0, offy = 0;  // scaled
  CoreHndl<CoreKkgr> pair;
  Slot slots[kSlots];
};

// CoreKbcx: keyboard-hook context: the thread of the editor's window and
// the frame it sends keys to.
struct CoreKbcx {
  int32_t thread = 0;
  uint8_t frameset = 0;
  CoreHndl<CoreFrme> frame;
  // setfr: stores the frame and marks it set.
  void setfr(const CoreHndl<CoreFrme>& f) {
    frame = f;
    frameset = 1;
  }
};
