#pragma once
// CoreDgrd: the glyph-cell grid of the display's four text areas: the cell
// count and one double per cell.
#include <cstdint>
#include <vector>

struct CoreDgrd {
  int32_t cells = 0;
  std::vector<double> table;

  // clear: frees the grid's table.
  void clear() noexcept {
    cells = 0;
    std::vector<double>().swap(table);
  }
};
