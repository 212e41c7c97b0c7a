#pragma once
// CoreDisp: display panel: the editor's picture of the character display,
// a grid of font cells (one per character of each glyph kind, per font)
// with margin cells painting the border, placed from the skin's display
// geometry (built-in defaults where the skin gives none), slider
// placements for the additional characters they claim, and the glyph grid
// whose values the effect reports as message 100104.
//
// `dspnl` builds the panel with the editor; `dsgrd` creates the cells when
// the editor opens; `showf` shows one font with the current values on the
// refresh (under the frame's draw lock, which the frame's drawing takes
// too); `dropc` drops the cells when the editor closes. The panel has no
// lock of its own.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreDgls.h"
#include "engine/editor/CoreDmrg.h"
#include "engine/editor/CoreDplc.h"
#include "engine/editor/CoreFrme.h"
#include "engine/editor/gui/Control.h"
#include "engine/plugin/CoreDgrd.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"

class CoreSkin;
class DsifBase;

class CoreDisp {
 public:
  static constexpr int32_t kKinds = 3;        // normal, negative, double-size glyphs
  static constexpr int32_t kKindId = 200;     // kind id of kind 0
  static constexpr int32_t kPlacements = 128; // one per skin slider
  static constexpr int32_t kWidth = 348;      // right edge - x
  static constexpr int32_t kRowHeight = 12;   // bottom edge step per main row
  static constexpr int32_t kAddStep = 6;      // additional right edge step per character
  static constexpr int32_t kGlyphW = 6;       // default glyph size
  static constexpr int32_t kGlyphH = 12;

  CoreDisp() = default;
  // ~CoreDisp: drops the cells still held and frees the tables.
  ~CoreDisp();
  CoreDisp(const CoreDisp&) = delete;
  CoreDisp& operator=(const CoreDisp&) = delete;

  // showf: show font: font n's cells with the values the effect reports
  // now (font 0 for n outside the fonts); the shown font's cells first
  // hidden when another was shown.
  void showf(int16_t n);
  // hidef: hide font: every shown cell and margin cell of font n.
  void hidef(int16_t n);
  // dropc: drop cells: every font hidden, every cell released, the
  // container let go.
  void dropc();

  uint8_t present = 0;       // the skin has a display: display clicks on
  int32_t margins = 0;       // margin cells per font
  int32_t fonts = 0;
  int32_t x = 194, y = 53, left = 6, right = 6;
  int32_t redge = 0, bedge = 0;  // right and bottom edges
  int32_t mcols = 0, mrows = 0;  // area 0's main columns and rows
  int32_t top = 3, bottom = 1, aleft = 3, aright = 3, atop = 2;
  int32_t ax = 595, ay = 41;     // additional part's corner
  int32_t places = kPlacements;
  int32_t aredge = 0;            // additional right edge
  int32_t acols = 0, arows = 0;  // area 0's additional columns and rows
  int16_t shown = -1;            // font whose cells are shown (-1: none)
  std::vector<std::array<CoreDgls, kKinds>> glyphs;  // per font
  std::vector<CoreDmrg> edges;                        // margin cells per font
  std::array<CoreDplc, kPlacements> place{};
  tvgui::ControlListener* listener = nullptr;
  CoreHndl<CoreFrme> container;
  CoreDgrd grid;
  // Per kind: additional columns, main columns, additional rows, main rows.
  std::array<std::array<int32_t, 4>, kKinds> areas{};
  CoreHndl<CoreBitm> pool;
  CorePpwr* plugin = nullptr;
};

// dspnl: display panel: the panel of a skin over the display interface
// `display` (null: no characters), its glyph strips taken from the pool
// through the skin's file system (the caller holds the pool lock), values
// asked of `plugin`.
CoreHndl<CoreDisp> dspnl(const DsifBase* display, CoreHndl<CoreBitm> pool, CoreList<CoreBmce>& editor,
                         CoreHndl<CoreFsys> fsys, const CoreSkin& skin, CorePpwr* plugin);
// dsgrd: display grid: creates every cell of the panel in `container`
// (tags of margin cells from `tag`, which advances), adding only the
// initial font's at once; writes the display area, cell size and display
// click flag into the frame.
void dsgrd(CoreDisp& panel, tvgui::ControlListener* listener, int32_t& tag, CoreHndl<CoreFrme> container,
           int16_t initial);
