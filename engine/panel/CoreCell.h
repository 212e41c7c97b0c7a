#pragma once
// CoreCell: the contents of one screen cell: the text area that draws it,
// its character and its attribute (0 steady, any other value blinking).
// The screen keeps each cell as one 32-bit word stored and loaded whole, so
// a reader on another thread never sees a cell half written.
#include <cstdint>

struct CoreCell {
  int16_t area = 3;
  uint8_t ch = ' ';
  uint8_t attr = 0;

  // pack / unpack: the cell as the screen's word.
  constexpr uint32_t pack() const noexcept {
    return static_cast<uint32_t>(static_cast<uint8_t>(area)) | (static_cast<uint32_t>(ch) << 8) |
           (static_cast<uint32_t>(attr) << 16);
  }
  static constexpr CoreCell unpack(uint32_t w) noexcept {
    return CoreCell{static_cast<int16_t>(w & 0xFF), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)};
  }
  bool operator==(const CoreCell&) const = default;
};
