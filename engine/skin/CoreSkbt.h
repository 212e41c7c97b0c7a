#pragma once
// CoreSkbt: one button of the skin: a set-up item (stepping through a
// sequence, loading or saving a user preset) or a button of the two fixed
// button rows. Sequence fields are the engine's; four LED slots, made when
// the skin gives the item its first LED (most of the 320 items a layout
// holds are never read: until then every slot reads as a default LED); the
// user preset is positive to save to that preset and negative to load from
// it.
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkld.h"

struct CoreSkbt {
  static constexpr int32_t kLeds = 4;

  CoreSkbt() = default;
  CoreSkbt(const CoreSkbt&) = delete;
  CoreSkbt& operator=(const CoreSkbt&) = delete;

  uint8_t hasbutton = 1;
  uint8_t active = 0;      // read in the item pass
  uint8_t ledpass = 0;     // read in the LED pass
  uint8_t program = 0;     // read under a PROGRAM key (a program entry), not ITEM
  int16_t sequence = -1;
  int16_t seqnot = -1;     // SEQUENCENOT
  int16_t preoffset = 0;
  int16_t postoffset = 0;
  int16_t shift = -1;
  int16_t logic = -1;
  CoreStrg button{CoreStrg::Lent{}, ""};
  int32_t bx = 0;
  int32_t by = 0;
  CoreStrg buttonoff{CoreStrg::Lent{}, ""};
  int32_t offx = 0;
  int32_t offy = 0;
  CoreDvec<CoreSkld> leds;  // none or kLeds; read through at()
  int32_t priority = 0;
  int32_t slopemix = -1;
  double slope = 1.0;
  int16_t conddisp = 0;     // CONDDISPLACEMENT
  int16_t condrefresh = -2; // CONDFORCEGUIREFRESH
  int16_t action = -1;
  int16_t mixslave = -1;    // MIXSLAVEALT - 1
  int16_t condmixslave = -1;
  int16_t preset = 0;       // user preset: > 0 save, < 0 load
  int16_t presetaction = 0;
  int32_t enablemix = -1;
  int32_t enablerouting = -1;

  // led: LED slot n (0..kLeds-1) for the skin reader to fill, the kLeds
  // slots made on the first call.
  CoreSkld& led(int32_t n) {
    if (leds.count() == 0) leds.resize(kLeds);
    return *leds.at(n);
  }
};
