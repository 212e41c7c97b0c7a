#pragma once
// CoreTxta: one text area (font) of the display's screen: its glyph box in
// cells, the glyph index of every character code, the highest glyph index
// and the glyph step (one glyph's share of the area's filmstrip).
#include <array>
#include <cstdint>

class CoreTxta {
 public:
  // Text areas: the body font, the title and button font, the double-size
  // font and the blank area of cleared cells.
  static constexpr int16_t kBody = 0;
  static constexpr int16_t kTitle = 1;
  static constexpr int16_t kDouble = 2;
  static constexpr int16_t kBlank = 3;
  static constexpr int16_t kAreas = 4;

  // CoreTxta: the area `area` (0 to 3) as the screen builds it.
  explicit CoreTxta(int16_t area);

  int16_t w() const noexcept { return w_; }
  int16_t h() const noexcept { return h_; }
  // glyph: the glyph index of a character code (as an unsigned byte).
  int32_t glyph(uint8_t ch) const noexcept { return table_[ch]; }
  int32_t highest() const noexcept { return highest_; }
  double step() const noexcept { return step_; }

 private:
  int16_t w_ = 1;
  int16_t h_ = 1;
  std::array<int32_t, 256> table_{};
  int32_t highest_ = 0;
  double step_ = 1.0;
};
