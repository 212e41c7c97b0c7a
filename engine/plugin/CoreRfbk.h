#pragma once
// CoreRfbk: refresh block: where the controller puts, and the editor finds,
// each field of the 2640-byte block of message 100102 (byte offsets,
// little-endian values). Per-parameter arrays are indexed by parameter
// number, per-indicator and per-button arrays by record position.
#include <cstdint>

#include "engine/plugin/CorePmsg.h"

struct CoreRfbk {
  static constexpr int32_t kColour = 0;      // i16: display state (font colour)
  static constexpr int32_t kFlags = 2;       // u8 x 4: lamp A falls, dB mode, meters active, busy
  static constexpr int32_t kMeters = 8;      // f64 x 4: levels 0..3
  static constexpr int32_t kNorm = 40;       // f32 x 128: normalised value per parameter
  static constexpr int32_t kDisplay = 552;   // f64 x 128: numeric value per parameter
  static constexpr int32_t kBitmapVal = 1576;  // f64 x 32: value per bitmap indicator
  static constexpr int32_t kBitmapOn = 1832;   // u8 x 32: visibility per bitmap indicator
  static constexpr int32_t kCells = 1864;    // u8 x 128: range index per parameter
  static constexpr int32_t kLeds = 1992;     // i16 x 8: 2-bit code per lamp pair
  static constexpr int32_t kSlot = 2008;     // i32: the controller's current slot value
  static constexpr int32_t kAux = 2016;      // f64 x 36: levels of meters 4..39
  static constexpr int32_t kLamps = 2304;    // u8 x 320: lamp state per set-up button
  static constexpr int32_t kRefresh = 2624;  // i32: current page
  static constexpr int32_t kAddons = 2628;   // u8 x 10: check state per add-on menu
  static constexpr int32_t kSize = CorePmsg::kStateSize;
};
static_assert(CoreRfbk::kAddons + 10 <= CoreRfbk::kSize && CoreRfbk::kSize == 2640, "refresh block layout");
