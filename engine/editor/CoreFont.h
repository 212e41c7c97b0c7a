#pragma once
// CoreFont: font cell: one character cell of the display panel, a movie
// bitmap over a glyph strip that draws only while shown. A cell is added to
// its container once, when it is first shown (or at creation); showing gives
// it its strip as background, hiding takes it away. The value (frame + 0.5)
// / frames selects the frame: int(min(value x frames, frames - 1)).
//
// The panel holds one reference of the cell, the container another while it
// is added; `release` hides it, takes it out of the container and drops the
// panel's reference.
#include <cstdint>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreFrme.h"
#include "engine/editor/gui/StripView.h"
#include "engine/runtime/CoreHndl.h"

class CoreFont : public tvgui::StripView {
 public:
  // CoreFont: a hidden cell of the glyph strip `strip` (frames of height
  // `frameHeight`), added to `container` now when `addNow`.
  CoreFont(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, int32_t frames,
           double frameHeight, CoreBitm* strip, CoreHndl<CoreFrme> container, bool addNow);
  ~CoreFont() override;

  // draw: the value's frame of the strip while shown; nothing (and the
  // dirty flag kept) while hidden.
  void draw(tvgui::DrawContext& context) override;
  // showc / hidec: show cell (added to the container on its first showing);
  // hide cell.
  void showc();
  void hidec();
  bool shownc() const { return shown_ != 0; }
  bool addedc() const { return added_ != 0; }
  // release: hides the cell, takes it out of its container and drops the
  // caller's reference.
  void release();
  // glyph: the frame a value selects among `frames`.
  static int32_t glyph(double value, int32_t frames);

 private:
  void add();

  CoreHndl<CoreFrme> container_;
  uint8_t shown_ = 0;
  uint8_t added_ = 0;
  CoreBitm* strip_;
};
