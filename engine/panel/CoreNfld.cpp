/*
 * Turns a number into fixed-width text and each of its characters into a glyph index. setup must
 * come first, since it builds the character table that glyph reads and resets the refresh
 * countdown. fmtvl then formats, compares with the previous unpadded text and pads; settx replaces
 * the shown text but leaves the comparison text alone.
 */
#include "engine/panel/CoreNfld.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "engine/runtime/Logger.h"
#include "engine/runtime/TextUtil.h"

namespace {

// digits2: up to two digits at p (a value below 100); false on three.
bool digits2(const char*& p) noexcept {
  int n = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
    if (++n > 2) return false;
    ++p;
  }
  return true;
}

}  // namespace

bool CoreNfld::safefmt(const char* f) noexcept {
  int conversions = 0;
  for (const char* p = f; *p != 0; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) ++p;
    if (!digits2(p)) return false;
    if (*p == '.') {
      ++p;
      if (!digits2(p)) return false;
    }
    if (*p == 'l') ++p;  // no effect on a floating conversion
    // strchr also finds the terminating zero, so the end of the format is tested first. A '*'
    // width or an 'h' ends up here and is refused.
    if (*p == 0 || std::strchr("fFeEgGaA", *p) == nullptr) return false;
    if (++conversions > 1) return false;
  }
  return true;
}

void CoreNfld::setup(const CoreStrg& glyphs, const CoreStrg& fill, int32_t align, int32_t period) {
  map_.fill(0);
  const char* g = glyphs.text();
  count_ = glyphs.size();
  // Characters outside the set keep entry 0 and so show the first glyph.
  for (int32_t i = 0; i < count_; ++i) map_[static_cast<uint8_t>(g[i])] = static_cast<int16_t>(i);
  step_ = count_ >= 2 ? 1.0 / (count_ - 1) : 0.0;
  fill_ = fill.size() > 0 ? static_cast<uint8_t>(fill.text()[0]) : 0;
  fillg_ = map_[fill_];
  align_ = align;
  last_ = CoreStrg("NULL");
  period_ = period;
  countdown_ = period;
}

bool CoreNfld::fmtvl(const CoreStrg& format, double x, int32_t width) {
  value_ = x;
  static std::atomic<bool> told{false};
  if (format.size() == 0) {
    text_ = CoreStrg("");
  } else if (safefmt(format.text())) {
    text_.format(format.text(), x);
  } else {
    if (!told.exchange(true)) logmsg(CoreStrg("CoreNfld format refused, \"%g\" used: ") + format, 7, 3);
    text_.format("%g", x);
  }
  // Compared before padding, so width and fill never count as a change.
  bool changed = text_ != last_;
  last_ = text_;
  // With period 2 the counter runs 1, 0, -1, so every third call reports a change.
  if (period_ > 0 && --countdown_ < 0) {
    countdown_ = period_;
    changed = true;
  }
  if (width < 1) return changed;
  const char fill = static_cast<char>(fill_);
  if (!changed || align_ == kRight) {
    text_ = padleft(text_, width, fill);
  } else if (align_ == kCentre) {
    const CoreStrg t = text_.trim();
    // An odd space goes to the left: 3 characters in 8 give r = 2, so 3 fills before and 2 after.
    const int32_t r = (width - t.size()) / 2;
    text_ = padright(padleft(t, width - r, fill), width, fill);
  } else if (align_ == kLeft) {
    text_ = padright(text_.trim(), width, fill);
  }
  return changed;
}

void CoreNfld::settx(const CoreStrg& text) {
  text_ = text;
  value_ = 0.0;
}

int16_t CoreNfld::glyph(int32_t j) const noexcept {
  if (j < 0 || j >= text_.size()) return fillg_;
  return map_[static_cast<uint8_t>(text_.text()[j])];
}
