#pragma once
// CoreSkad: one add-on record of the skin: the add-on's root name and
// persistent suffix, its own presets-menu box (entries 29 to 33 of a
// 34-entry geometry, -1 when absent), its group, the resize and direct
// flags, and its mix and routing indexes (the skin's numbers minus 1; the mix
// counts as enabled when its index is 0 or more). The skin model keeps ten of
// them; the front panel reads them.
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreStrg.h"

struct CoreSkad {
  static constexpr int32_t kGeometry = 34;  // entries of the presets-menu box

  CoreSkad() : root("NULL"), suffix("NULL") {
    box.resize(kGeometry);
    for (int32_t i = 0; i < kGeometry; ++i) *box.at(i) = -1;
  }
  CoreSkad(const CoreSkad&) = delete;
  CoreSkad& operator=(const CoreSkad&) = delete;

  CoreStrg root{CoreStrg::Lent{}, ""};    // ADDONROOTNAME
  CoreStrg suffix{CoreStrg::Lent{}, ""};  // PERSISTENTSUFFIX
  CoreDvec<int32_t> box;    // presets-menu box at 29..33
  int32_t group = -1;       // GROUP
  uint8_t resize = 0;       // RESIZEVALUE
  uint8_t direct = 0;       // DIRECT
  uint8_t mixon = 0;        // the mix index is 0 or more
  int32_t mix = -1;         // ENABLEMIX - 1
  int32_t routing = -1;     // ENABLEROUTING - 1
};
