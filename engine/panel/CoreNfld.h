#pragma once
// CoreNfld: the numeric field: the text model of a numeric readout drawn
// glyph by glyph from a filmstrip. It formats a value with a printf format
// taken from a skin document, aligns the text in a fixed number of
// positions with a fill character, tells whether the text changed (or a
// refresh period ran out) and maps each character to its glyph. A format
// must be one floating conversion (flags, width and precision below 100)
// with any text and "%%" around it; any other is formatted as "%g" and
// logged once.
#include <array>
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class CoreNfld {
 public:
  // Alignments.
  static constexpr int32_t kRight = 0;
  static constexpr int32_t kCentre = 1;
  static constexpr int32_t kLeft = 2;

  // setup: glyph set (character i is glyph i, the last of duplicates
  // wins), fill text (its first character), alignment and refresh period
  // (passes; 0 or less: none).
  void setup(const CoreStrg& glyphs, const CoreStrg& fill, int32_t align, int32_t period);
  // fmtvl: formats x, aligns it in `width` positions; true when the text
  // differs from the last formatting or the refresh period ran out.
  bool fmtvl(const CoreStrg& format, double x, int32_t width);
  // settx: the text as given, value 0.
  void settx(const CoreStrg& text);
  int32_t count() const noexcept { return count_; }

  const CoreStrg& text() const noexcept { return text_; }
  double value() const noexcept { return value_; }
  // step: one glyph's share of the filmstrip (0 for a set of fewer than two
  // glyphs).
  double step() const noexcept { return step_; }
  int16_t fillglyph() const noexcept { return fillg_; }
  // glyph: the glyph shown at position j: the glyph of the text's character
  // there, the fill glyph past the text.
  int16_t glyph(int32_t j) const noexcept;

  // safefmt: whether a format is one this field passes to the formatter.
  static bool safefmt(const char* format) noexcept;

 private:
  CoreStrg text_;
  double value_ = 0.0;
  CoreStrg last_{"NULL"};
  int16_t fillg_ = 0;
  std::array<int16_t, 256> map_{};
  int32_t count_ = 0;
  int32_t period_ = 0;
  int32_t countdown_ = 0;
  double step_ = 0.0;
  uint8_t fill_ = 0;
  int32_t align_ = kRight;
};
