#pragma once
// PanelRig: a screen on a blink clock the test sets (milliseconds, origin
// at 0), a row of it as text, and the editor's pointer record handed to an
// effect.
#include <cstring>
#include <memory>
#include <string>

#include "engine/panel/CoreScrn.h"
#include "engine/plugin/CoreBlnk.h"
#include "engine/plugin/CorePpwr.h"

struct TestClock {
  std::shared_ptr<double> ms = std::make_shared<double>(0.0);
  CoreHndl<CoreBlnk> blink() const {
    auto t = ms;
    return CoreHndl<CoreBlnk>(new CoreBlnk([t] { return *t; }));
  }
};

// screen: cols x rows with `lower` lower rows on the clock.
inline CoreHndl<CoreScrn> screen(const TestClock& clock, int16_t cols = 58, int16_t rows = 14, int16_t lower = 0) {
  return CoreHndl<CoreScrn>(new CoreScrn(clock.blink(), cols, rows, 49, lower));
}

// rowtext: n characters of cell row y from column x.
inline std::string rowtext(const CoreScrn& s, int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(s.cell(x + i, y).ch);
  return out;
}

// pointer: the editor's pointer record (message 100101) at x, y; the
// effect's answer.
inline int32_t pointer(CorePpwr& effect, int32_t x, int32_t y) {
  uint8_t rec[12] = {};
  std::memcpy(rec, &x, 4);
  std::memcpy(rec + 4, &y, 4);
  return effect.setms(100101, 0, 0, rec, 12);
}
