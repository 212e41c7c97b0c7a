#pragma once
// CoreSvrs: RGBA raster: width x height pixels (red, green, blue, alpha),
// all transparent black when made. Outside the raster a read gives
// (0, 0, 0, 0) and a write does nothing. A scope paints a background or a
// meter bar here and draws it into a layer once, as horizontal runs.
#include <cstdint>
#include <vector>

#include "engine/editor/CoreSvrb.h"
#include "engine/editor/gui/DrawContext.h"

class CoreSvrs : public CoreSvrb {
 public:
  // CoreSvrs: a raster of width x height (a side below 0 counts as 0).
  CoreSvrs(int32_t width, int32_t height);

  tvgui::Color getpx(int32_t x, int32_t y) const override;
  void setpx(int32_t x, int32_t y, tvgui::Color c) override;
  int32_t width() const override { return width_; }
  int32_t heigt() const override { return height_; }

  // fill: every pixel := c.
  void fill(tvgui::Color c);
  // grdnt: gradient: a vertical gradient from c1 in the top row to c2 in the
  // bottom row; every pixel of a row is equal, a single row is c1.
  void grdnt(tvgui::Color c1, tvgui::Color c2);
  // drwrn: draw runs: paints the raster from `offset` into `dest` of the
  // context, one aliased line of width 1 per run of equal pixels in a row
  // (a pixel past the raster reads as (0, 0, 0, 0)).
  void drwrn(tvgui::DrawContext& context, const tvgui::Rect& dest, const tvgui::Point& offset) const;

 private:
  int32_t width_;
  int32_t height_;
  std::vector<tvgui::Color> px_;  // rows top to bottom
};
