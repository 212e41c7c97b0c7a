#pragma once
// CoreScrn: the front panel's character-cell screen: cols cells wide, rows
// main rows that scroll and lower rows that never do, four text areas of
// glyph boxes, a cursor, and the blink clock its blinking cells follow.
// Pages write with `prtat`, `write`, `puttx` and `clrbk`; the display export
// reads cells with `cella` on another thread. The model has no lock: each
// cell is one atomic word, written and read whole; the sizes and text areas
// never change after construction.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/panel/CoreCell.h"
#include "engine/panel/CoreTxta.h"
#include "engine/plugin/CoreBlnk.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreScrn {
 public:
  // CoreScrn: the blink clock, cells per row, main rows, the lower rows'
  // layout width (kept for the editor) and the lower rows; every cell blank.
  CoreScrn(CoreHndl<CoreBlnk> blink, int16_t cols, int16_t rows, int16_t lowerw, int16_t lower);
  CoreScrn(const CoreScrn&) = delete;
  CoreScrn& operator=(const CoreScrn&) = delete;

  int16_t cols() const noexcept { return cols_; }
  int16_t rows() const noexcept { return rows_; }
  int16_t lowerw() const noexcept { return lowerw_; }
  int16_t lower() const noexcept { return lower_; }
  int16_t curx() const noexcept { return curx_; }
  int16_t cury() const noexcept { return cury_; }
  const CoreHndl<CoreBlnk>& blink() const noexcept { return blink_; }
  // txta: text area `area` (0 to 3).
  const CoreTxta& txta(int16_t area) const noexcept { return areas_[static_cast<std::size_t>(area)]; }

  // acols / arows: glyph columns of an area, glyph rows of its main rows.
  int acols(int16_t area) const noexcept;
  int arows(int16_t area) const noexcept;

  // newln: cursor to column 0, n cell rows down; past the main rows the
  // main rows scroll up n times (n > 0) and the cursor comes back n rows.
  // The new cursor row.
  int16_t newln(int16_t n);
  // write: each character at the cursor (dropped off screen), the cursor
  // advancing by the area's glyph width and, with wrap, to a new line at
  // the right edge.
  void write(const CoreStrg& text, int16_t area, uint8_t attr, bool wrap);
  // puttx: one line of scrolling text in area 0.
  void puttx(const CoreStrg& text);
  // prtat: write at cell column x (rounded up to the area's glyph width)
  // and text row y of the area.
  void prtat(const CoreStrg& text, int16_t x, int16_t y, int16_t area, uint8_t attr, bool wrap);
  // clrbk: blanks a block of width x height glyph positions in `area`.
  void clrbk(int16_t area, int16_t x, int16_t y, int16_t width, int16_t height);
  // cella: the cell at glyph column and row of `area` when it lies on the
  // screen and belongs to that area; none otherwise.
  std::optional<CoreCell> cella(int16_t area, int16_t col, int16_t row) const noexcept;
  // cell: the cell at cell column x, cell row y (on the screen).
  CoreCell cell(int x, int y) const noexcept;
  // word: the packed cell at x, y, or kNone off the screen.
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t word(int x, int y) const noexcept {
    if (x < 0 || y < 0 || x >= cols_ || y >= total_) return kNone;
    return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(x)].load(
        std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t>& at(int x, int y) noexcept {
    return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(x)];
  }
  static bool areaok(int16_t area) noexcept { return area >= 0 && area < CoreTxta::kAreas; }
  // glyphx: cell column x rounded up to a multiple of the glyph width w.
  static int16_t glyphx(int16_t x, int16_t w) noexcept;

  CoreHndl<CoreBlnk> blink_;
  int16_t cols_;
  int16_t rows_;
  int16_t lowerw_;
  int16_t lower_;
  int total_;
  int16_t curx_ = 0;
  int16_t cury_ = 0;
  std::unique_ptr<std::atomic<uint32_t>[]> cells_;
  CoreTxta areas_[CoreTxta::kAreas] = {CoreTxta(0), CoreTxta(1), CoreTxta(2), CoreTxta(3)};
};
