#pragma once
// CAnimKnob: a knob drawn as a frame of a strip. A vertical drag changes the
// value by the distance over kDragRange pixels (fine steps with the zoom
// modifier); the wheel by its distance times the wheel increment; a click
// with the default-value modifier sets the default value.
#include "engine/editor/gui/CMovieBitmap.h"

namespace tvgui {

class CAnimKnob : public CMovieBitmap {
 public:
  // Pixels of vertical drag for the whole range.
  static constexpr double kDragRange = 200.0;

  using CMovieBitmap::CMovieBitmap;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const int32_t& buttons) override;

 private:
  bool dragging_ = false;
  CPoint start_;
  double startValue_ = 0.0;
};

}  // namespace tvgui
