#pragma once
// CoreSvrb: raster base: the interface of a pixel raster a scope paints
// before copying it into a layer. The base itself has no pixels: it reads
// every pixel as (0, 0, 0, 0), ignores writes and is 0 x 0.
#include <cstdint>

#include "engine/editor/gui/GuiTypes.h"

class CoreSvrb {
 public:
  CoreSvrb() = default;
  CoreSvrb(const CoreSvrb&) = delete;
  CoreSvrb& operator=(const CoreSvrb&) = delete;
  virtual ~CoreSvrb() = default;

  // getpx: get pixel: the colour at column x of row y.
  virtual tvgui::Color getpx(int32_t /*x*/, int32_t /*y*/) const { return {0, 0, 0, 0}; }
  // setpx: set pixel: stores the colour at column x of row y.
  virtual void setpx(int32_t /*x*/, int32_t /*y*/, tvgui::Color /*c*/) {}
  virtual int32_t width() const { return 0; }
  // heigt: height in pixels.
  virtual int32_t heigt() const { return 0; }
};
