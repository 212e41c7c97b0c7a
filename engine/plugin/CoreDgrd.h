#pragma once
// CoreDgrd: the glyph grid: the numbering of the display's glyph slots, one
// per glyph position of each of the four text areas, row-major, area after
// area, and one value per slot (the normalised glyph position the editor
// shows, -1 where the area has no cell). The effect owns one for the
// editor's reads; the display sizes it and fills its values.
#include <array>
#include <cstdint>
#include <vector>

struct CoreDgrd {
  static constexpr int32_t kAreas = 4;

  int32_t slots = 0;                          // slot count over all areas
  int32_t areas = 0;                          // area count (kAreas once built)
  std::array<int32_t, kAreas> rows{};         // area rows per area
  std::array<int32_t, kAreas> cols{};         // area columns per area
  std::array<std::vector<int32_t>, kAreas> first;  // first slot of each area row
  std::vector<double> values;                 // slot values

  // slot: the slot of area `a`, area row `r`, area column `c`.
  int32_t slot(int32_t a, int32_t r, int32_t c) const noexcept {
    return first[static_cast<std::size_t>(a)][static_cast<std::size_t>(r)] + c;
  }

  // clear: frees the tables; the counts are left as they were.
  void clear() noexcept {
    for (auto& f : first) std::vector<int32_t>().swap(f);
    std::vector<double>().swap(values);
  }
};
