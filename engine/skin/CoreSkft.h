#pragma once
// CoreSkft: one font element of the skin: its name (the loader keeps font
// names in the global record instead), four glyph-strip bitmap names (slot 0
// the digits, 1 the negative strip, 2 the second strip, 3 unused) and the
// glyph size, -1 until read.
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreStrg.h"

struct CoreSkft {
  static constexpr int32_t kStrips = 4;

  CoreSkft() {
    strips.resize(kStrips);
    for (int32_t i = 0; i < kStrips; ++i) *strips.at(i) = CoreStrg("NULL");
  }
  CoreSkft(const CoreSkft&) = delete;
  CoreSkft& operator=(const CoreSkft&) = delete;

  CoreStrg name{CoreStrg::Lent{}, ""};
  CoreDvec<CoreStrg> strips;  // FONT1, FONTNEG, FONT2, unused
  int16_t width = -1;         // FONTWIDTH
  int16_t height = -1;        // FONTHEIGHT
};
