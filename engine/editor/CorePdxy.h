#pragma once
// CorePdxy: XY pad: a handle bitmap dragged over a rectangular area; the
// handle's position sets the X and Y axes (0..1 from the area's left and
// top) and, with a map axis, the index of the grid cell under it.
//
// The pad runs on the UI thread; the control refresh writes the axes and
// the enabled flag from the link worker while it holds the frame's draw
// lock. Listener calls go through the frame's queue, after the event's
// guarded section, map axis first, then X, then Y.
#include <cstdint>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CorePdct.h"
#include "engine/editor/gui/View.h"
#include "engine/runtime/CoreHndl.h"

class CorePdxy : public tvgui::View {
 public:
  // CorePdxy: a pad view of `size` moving the handle's centre over `area`
  // (frame coordinates); X and Y axes with their tags, a map axis only for
  // a map tag of 0 or more, over a grid of columns x rows. `frame` is read
  // for the real mouse buttons during a drag.
  CorePdxy(const tvgui::Rect& size, const tvgui::Rect& area, tvgui::ControlListener* listener, int32_t xtag,
           int32_t ytag, tvgui::Bitmap* handle, CoreHndl<CoreFrme> frame, int32_t maptag, int32_t columns,
           int32_t rows);
  // ~CorePdxy: releases the axes and forgets the handle bitmap.
  ~CorePdxy() override;
  CorePdxy(const CorePdxy&) = delete;
  CorePdxy& operator=(const CorePdxy&) = delete;

  // draw: the handle bitmap centred on the axes' position (nothing while
  // disabled).
  void draw(tvgui::DrawContext& context) override;
  // onMouseDown: starts a drag and sets the position (only a left button
  // changes values).
  tvgui::MouseResult onMouseDown(tvgui::Point& where, const int32_t& buttons) override;
  // onMouseUp: ends the drag.
  tvgui::MouseResult onMouseUp(tvgui::Point& where, const int32_t& buttons) override;
  // onMouseMoved: over the pad, continues the drag while the frame reports
  // the left button alone held and ends it otherwise; moves off the pad
  // change nothing.
  tvgui::MouseResult onMouseMoved(tvgui::Point& where, const int32_t& buttons) override;
  void attached(tvgui::Frame* frame) override;
  void removed() override;

  // setps: set position: with the left button and the pad enabled, the
  // axes take the point's place in the area (clamped to 0..1; 0 on an axis
  // less than a pixel long) and the listener is told.
  void setps(const tvgui::Point& where, int32_t buttons);

  CorePdct* xaxis() const { return x_; }
  CorePdct* yaxis() const { return y_; }
  CorePdct* mapaxis() const { return map_; }
  bool dragging() const { return dragging_ != 0; }
  bool enabled() const { return enabled_ != 0; }
  // seten: set enabled: a disabled pad hides its handle and ignores the
  // mouse.
  void seten(bool on);

 private:
  // mapvl: the map axis value of a position: the cell index over the last
  // index; 0 for a grid of fewer than two cells.
  double mapvl(double x, double y) const;

  tvgui::Bitmap* handle_;
  CorePdct* x_;
  CorePdct* y_;
  CorePdct* map_ = nullptr;
  CoreHndl<CoreFrme> owner_;
  double left_, top_;
  double width_, height_;
  uint8_t dragging_ = 0;
  uint8_t enabled_ = 1;
  int32_t columns_, rows_;
};
