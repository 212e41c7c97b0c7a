#include "engine/panel/CoreScrn.h"

#include <cstdint>

namespace {
constexpr uint32_t kBlankWord = CoreCell{}.pack();
}

CoreScrn::CoreScrn(CoreHndl<CoreBlnk> blink, int16_t cols, int16_t rows, int16_t lowerw, int16_t lower)
    : blink_(std::move(blink)),
      cols_(cols > 0 ? cols : 0),
      rows_(rows > 0 ? rows : 0),
      lowerw_(lowerw),
      lower_(lower > 0 ? lower : 0),
      total_(rows_ + lower_) {
  const std::size_t n = static_cast<std::size_t>(total_) * static_cast<std::size_t>(cols_);
  cells_ = std::make_unique<std::atomic<uint32_t>[]>(n);
  for (std::size_t i = 0; i < n; ++i) cells_[i].store(kBlankWord, std::memory_order_relaxed);
}

int CoreScrn::acols(int16_t area) const noexcept { return areaok(area) ? cols_ / txta(area).w() : 0; }

int CoreScrn::arows(int16_t area) const noexcept { return areaok(area) ? rows_ / txta(area).h() : 0; }

int16_t CoreScrn::newln(int16_t n) {
  curx_ = 0;
  cury_ = static_cast<int16_t>(cury_ + n);
  if (cury_ >= rows_) {
    for (int k = 0; k < n; ++k) {
      for (int y = 0; y + 1 < rows_; ++y)
        for (int x = 0; x < cols_; ++x) at(x, y).store(at(x, y + 1).load(std::memory_order_relaxed), std::memory_order_relaxed);
      if (rows_ > 0)
        for (int x = 0; x < cols_; ++x) at(x, rows_ - 1).store(kBlankWord, std::memory_order_relaxed);
    }
    cury_ = static_cast<int16_t>(cury_ - n);
  }
  return cury_;
}

void CoreScrn::write(const CoreStrg& text, int16_t area, uint8_t attr, bool wrap) {
  if (!areaok(area)) return;
  const CoreTxta& a = txta(area);
  const uint32_t base = CoreCell{area, 0, attr}.pack();
  const char* p = text.text();
  const int32_t n = text.size();
  for (int32_t i = 0; i < n; ++i) {
    if (cury_ >= 0 && cury_ < total_ && curx_ >= 0 && curx_ < cols_)
      at(curx_, cury_).store(base | (static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << 8), std::memory_order_relaxed);
    // The cursor stops at the largest column rather than wrapping round to
    // the left edge, so a very long text never comes back onto the screen.
    curx_ = static_cast<int16_t>(curx_ + a.w() < INT16_MAX ? curx_ + a.w() : INT16_MAX);
    if (curx_ >= cols_ && wrap) newln(a.h());
  }
}

void CoreScrn::puttx(const CoreStrg& text) {
  write(text, CoreTxta::kBody, 0, true);
  newln(txta(CoreTxta::kBody).h());
}

int16_t CoreScrn::glyphx(int16_t x, int16_t w) noexcept {
  // x / w rounded up (toward positive infinity), times w.
  const int32_t q = x / w + (x % w > 0 ? 1 : 0);
  return static_cast<int16_t>(q * w);
}

void CoreScrn::prtat(const CoreStrg& text, int16_t x, int16_t y, int16_t area, uint8_t attr, bool wrap) {
  if (!areaok(area)) return;
  const CoreTxta& a = txta(area);
  curx_ = glyphx(x, a.w());
  cury_ = static_cast<int16_t>(y * a.h());
  write(text, area, attr, wrap);
}

void CoreScrn::clrbk(int16_t area, int16_t x, int16_t y, int16_t width, int16_t height) {
  // One blank written at each glyph position as prtat would write it (the
  // same cells, in the same order, and the cursor left where the last one
  // leaves it), without a text or a call per cell.
  if (!areaok(area) || width <= 0 || height <= 0) return;
  const CoreTxta& a = txta(area);
  const int16_t w = a.w();
  const uint32_t word = CoreCell{area, ' ', 0}.pack();
  // With one-cell glyphs and a block that ends within the column range,
  // the positions are the block's columns themselves: the row's cells on the
  // screen are stored in one run.
  const int32_t last = x + width - 1;
  const bool run = w == 1 && last <= INT16_MAX;
  const int32_t from = x > 0 ? x : 0;
  const int32_t to = last < cols_ ? last + 1 : cols_;
  int16_t cx = run ? static_cast<int16_t>(last) : 0;
  int16_t cy = 0;
  for (int r = 0; r < height; ++r) {
    cy = static_cast<int16_t>(static_cast<int16_t>(y + r) * a.h());
    const bool row = cy >= 0 && cy < total_;
    if (run) {
      if (row)
        for (int32_t c = from; c < to; ++c) at(c, cy).store(word, std::memory_order_relaxed);
      continue;
    }
    for (int c = 0; c < width; ++c) {
      cx = glyphx(static_cast<int16_t>(x + c), w);
      if (row && cx >= 0 && cx < cols_) at(cx, cy).store(word, std::memory_order_relaxed);
    }
  }
  curx_ = static_cast<int16_t>(cx + w < INT16_MAX ? cx + w : INT16_MAX);
  cury_ = cy;
}

std::optional<CoreCell> CoreScrn::cella(int16_t area, int16_t col, int16_t row) const noexcept {
  if (!areaok(area)) return std::nullopt;
  const CoreTxta& a = txta(area);
  const uint32_t w = word(col * a.w(), row * a.h());
  if (w == kNone) return std::nullopt;
  const CoreCell c = CoreCell::unpack(w);
  if (c.area != area) return std::nullopt;
  return c;
}

CoreCell CoreScrn::cell(int x, int y) const noexcept {
  const uint32_t w = word(x, y);
  return w == kNone ? CoreCell{} : CoreCell::unpack(w);
}
