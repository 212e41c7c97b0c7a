#pragma once
// ScreenDump: a screen model as text for golden comparisons: three layers of
// one character per cell, each row between bars: the characters, the text
// area of each cell (0 to 3) and the attribute (0 steady, 1 for any
// blinking value). Characters outside 32..126 have stand-ins, chosen among
// the characters no text area has a glyph for (so a real one would show
// blank anyway):
//   20 (full bar cell)          '='
//   21 to 25 (5/6 .. 1/6 cell)  '$' '[' ']' '{' '}'
//   167                         '~'
//   any other                   '\'
#include <string>

#include "engine/panel/CoreScrn.h"

inline char dumpch(uint8_t c) {
  if (c == 20) return '=';
  if (c >= 21 && c <= 25) return "$[]{}"[c - 21];
  if (c == 167) return '~';
  if (c < 32 || c > 126) return '\\';
  return static_cast<char>(c);
}

inline std::string screendump(const CoreScrn& s) {
  std::string out;
  const int rows = s.rows() + s.lower();
  const char* names[3] = {"text", "areas", "attributes"};
  for (int layer = 0; layer < 3; ++layer) {
    out += names[layer];
    out += ":\n";
    for (int y = 0; y < rows; ++y) {
      if (y == s.rows()) out += std::string(static_cast<std::size_t>(s.cols()) + 2, '-') + "\n";
      out += '|';
      for (int x = 0; x < s.cols(); ++x) {
        const CoreCell c = s.cell(x, y);
        if (layer == 0) out += dumpch(c.ch);
        if (layer == 1) out += static_cast<char>('0' + c.area);
        if (layer == 2) out += c.attr != 0 ? '1' : '0';
      }
      out += "|\n";
    }
  }
  return out;
}
