#pragma once
// PanelRig: a screen on a blink clock the test sets (milliseconds, origin
// at 0), and a display base over it.
#include <memory>

#include "engine/panel/CoreScrn.h"
#include "engine/plugin/CoreBlnk.h"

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
