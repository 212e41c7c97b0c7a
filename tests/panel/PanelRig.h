#pragma once
// PanelRig: a screen on a blink clock the test sets (milliseconds, origin
// at 0), a row of it as text, the editor's pointer record handed to an
// effect, and a display made over an engine with a skin of the test's own.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/panel/CoreDsif.h"
#include "engine/panel/CoreScrn.h"
#include "engine/plugin/CoreEvtq.h"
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

// pointer: the editor's pointer record (message 100101) at x, y, with the
// button held or not; the effect's answer.
inline int32_t pointer(CorePpwr& effect, int32_t x, int32_t y, bool held = false) {
  uint8_t rec[12] = {};
  std::memcpy(rec, &x, 4);
  std::memcpy(rec + 4, &y, 4);
  rec[8] = held ? 1 : 0;
  return effect.setms(100101, 0, 0, rec, 12);
}

// PanelOpts: what a test display is made with besides its engine and skin;
// whatever is left empty the display goes without.
struct PanelOpts {
  const TestClock* clock = nullptr;  // the blink clock
  CorePpwr* messages = nullptr;      // the message interface
  CoreHndl<CoreEvtq> queue{};        // the editor's event queue
  CapiCall* callback = nullptr;      // the host callback field
  int64_t context = 0;               // its context
};

// panelskin: the skin model read from folder `dir` after its ROM.XML is
// written as `rom`; an empty `dir` gives the default skin.
inline CoreHndl<CoreSkin> panelskin(const std::string& dir = "", const std::string& rom = "") {
  SkinArgs sa;
  if (!dir.empty()) {
    std::ofstream(dir + "/ROM.XML") << rom;
    sa.path = CoreStrg((dir + "/").c_str());
  }
  return CoreHndl<CoreSkin>(new CoreSkin(sa));
}

// paneldsif: a display over `engine` with `skin`; its batch thread is not
// started (the test steps it).
inline std::unique_ptr<CoreDsif> paneldsif(const CoreHndl<CoreEngn>& engine, CoreHndl<CoreSkin> skin,
                                           const PanelOpts& o = {}) {
  DsifArgs a;
  a.engine = engine;
  a.skin = std::move(skin);
  if (o.clock) a.blink = o.clock->blink();
  a.messages = o.messages;
  a.queue = o.queue;
  a.callback = o.callback;
  a.context = o.context;
  a.batch = false;
  return std::make_unique<CoreDsif>(a);
}

// panelopen: `e` set up as the effect's open and resume set it up, at
// sample rate `rate`.
inline void panelopen(CoreEngn& e, int32_t rate) {
  e.setbb(372, false, nullptr, -1);
  e.setbi(78, rate, nullptr, -1);
  e.setbi(294, 256, nullptr, -1);
  e.setbv(584, nullptr, -1);
}

// panelclick: the editor's click event at cell (col, row), the pointer at
// (px, py).
inline EvtqRec panelclick(int32_t col, int32_t row, int32_t px = 0, int32_t py = 0) {
  EvtqRec r;
  r.kind = 0;
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + 8, &col, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + 12, &row, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + 16, &px, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + 20, &py, 4);
  return r;
}
