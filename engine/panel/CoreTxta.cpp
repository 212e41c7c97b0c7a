#include "engine/panel/CoreTxta.h"

namespace {

// The full glyph set in glyph order from glyph 1; characters without a glyph
// show glyph 0, the blank.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789";
constexpr char kMarks[] = "0*+-:.<>;|^/";
constexpr uint8_t kSection = 167;
constexpr char kPunct[] = "()\"_'!#,`&?@%";
// Bar segments: one to five sixths of a cell, then the full cell.
constexpr uint8_t kBars[] = {25, 24, 23, 22, 21, 20};
// Codes 6 to 19, the body and double-size fonts' last glyphs.
constexpr uint8_t kExtraFirst = 6;
constexpr uint8_t kExtraLast = 19;
constexpr int32_t kLastCommon = 93;

}  // namespace

CoreTxta::CoreTxta(int16_t area) {
  if (area == kDouble) w_ = h_ = 2;
  if (area == kBlank) return;  // only the blank, glyph 0: highest 0, step 1
  int32_t g = 1;
  for (const char* p = kLetters; *p != 0; ++p) table_[static_cast<uint8_t>(*p)] = g++;
  for (const char* p = kMarks; *p != 0; ++p) table_[static_cast<uint8_t>(*p)] = g++;
  table_[kSection] = g++;
  for (const char* p = kPunct; *p != 0; ++p) table_[static_cast<uint8_t>(*p)] = g++;
  for (uint8_t c : kBars) table_[c] = g++;
  highest_ = kLastCommon;
  if (area != kTitle) {
    for (int c = kExtraFirst; c <= kExtraLast; ++c) table_[static_cast<std::size_t>(c)] = g++;
    highest_ = g - 1;
  }
  step_ = 1.0 / (highest_ + 1);
}
