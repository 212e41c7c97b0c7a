#pragma once
// CoreSksl: one slider (knob or fader) of the skin: up to 20 bitmaps (slot 0
// the plain one, the numbered ones packed after it with the number each came
// from and a quantize value per slot), its area, LEDs, the display
// characters it claims, its numeric read-out and its group routing.
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreStrg.h"

struct CoreSksl {
  static constexpr int32_t kBitmaps = 20;

  CoreSksl() {
    bitmaps.resize(kBitmaps);
    numbers.resize(kBitmaps);
    quantize.resize(kBitmaps);
    for (int32_t i = 0; i < kBitmaps; ++i) {
      bitmaps.at(i)->lend("NULL");
      *quantize.at(i) = -1;
    }
  }
  CoreSksl(const CoreSksl&) = delete;
  CoreSksl& operator=(const CoreSksl&) = delete;

  uint8_t on = 0;
  CoreDvec<CoreStrg> bitmaps;
  CoreDvec<uint8_t> numbers;   // the SLIDER number each packed slot came from
  uint8_t range = 0;           // kept by the editor
  uint8_t lastrange = 255;     // kept by the editor
  uint8_t knob = 0;
  uint8_t horizontal = 0;
  uint8_t reversed = 0;
  uint8_t syncseq = 0;
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  int32_t height = 0;
  uint8_t topled = 0;
  uint8_t untag = 0;
  CoreStrg ledtop{CoreStrg::Lent{}, "NULL"};
  int32_t topx = 0;
  int32_t topy = 0;
  CoreStrg ledbottom{CoreStrg::Lent{}, "NULL"};
  int32_t bottomx = 0;
  int32_t bottomy = 0;
  uint8_t nobackground = 0;
  int32_t firstchar = -1;      // claimed display characters [firstchar, endchar)
  int32_t endchar = -1;
  int32_t addx = -1;
  int32_t addy = -1;
  int32_t priority = 0;
  CoreDvec<int32_t> quantize;
  int32_t sequence = -1;
  double defvalue = 0.5;
  uint8_t numon = 0;           // has a numeric strip
  CoreStrg numstrip{CoreStrg::Lent{}, "NULL"};
  CoreStrg numformat{CoreStrg::Lent{}, "NULL"};
  CoreStrg numled{CoreStrg::Lent{}, "NULL"};
  int32_t numledx = 0;
  int32_t numledy = 0;
  int32_t numlength = 0;
  int32_t numspacex = 0;
  int32_t numalign = 0;
  int32_t numenable = 0;
  uint8_t groupon = 0;
  int32_t grouprouting = -1;
  int32_t groupmix = -1;
};
