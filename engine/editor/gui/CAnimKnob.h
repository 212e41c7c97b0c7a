#pragma once
// CAnimKnob: a knob drawn as a frame of a strip. The wheel changes the value
// by its distance times the wheel increment; a click with the default-value
// modifier sets the default value. A left drag follows the process-wide knob
// mode:
//   kCircularMode          the value follows the pointer's angle around the
//                          knob's centre: a click jumps to it
//   kRelativCircularMode   the value turns by the pointer's turn around the
//                          centre, from where it was
//   kLinearMode            a vertical drag moves the value by the distance
//                          over kDragRange pixels (up raises it)
// The sweep runs clockwise over kSweep degrees, value 0 at kSweep / 2 left of
// straight up and 1 as far right of it; in the gap below the centre a circular
// drag holds the end it is nearer. With the fine modifier held every mode
// moves in fine steps: the circular mode then turns relatively.
#include "engine/editor/gui/CMovieBitmap.h"

namespace tvgui {

class CAnimKnob : public CMovieBitmap {
 public:
  enum KnobMode : int32_t { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
  // Pixels of vertical drag for the whole range (linear mode).
  static constexpr double kDragRange = 200.0;
  // Degrees of the knob's sweep (circular modes).
  static constexpr double kSweep = 270.0;

  // The process-wide knob mode of every knob (linear unless set). False,
  // with the mode unchanged, for a value that is not a mode.
  static bool setKnobMode(int32_t mode);
  static int32_t getKnobMode();

  using CMovieBitmap::CMovieBitmap;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const int32_t& buttons) override;

 private:
  // angleAt: the pointer's angle around the centre in degrees, clockwise
  // from straight up, in (-180, 180]; false within half a pixel of the
  // centre, where there is no angle.
  bool angleAt(const CPoint& where, double& degrees) const;
  // circular: the value under the pointer (circular mode).
  double circular(double degrees) const;

  bool dragging_ = false;
  int32_t mode_ = kLinearMode;  // the mode taken at the press, for the whole drag
  CPoint start_;
  double startValue_ = 0.0;
  bool hasAngle_ = false;
  double lastAngle_ = 0.0;
};

}  // namespace tvgui
