/*
 * Adds weighted pointer movement to a value; a smaller y counts as upward.
 */
#include "engine/modulation/DragStep.h"

double dragstep(double value, double& lastx, double& lasty, double x, double y) noexcept {
  double r = value + (lasty - y) * 0.012 + (x - lastx) * 0.0012;
  if (r > 1.0) r = 1.0;
  if (r < 0.0) r = 0.0;
  // Stored even when the result was limited, so reversing the drag takes effect at once.
  lastx = x;
  lasty = y;
  return r;
}
