#pragma once
// dragstep: a parameter value stepped by a pointer drag: an upward move of
// one unit adds 0.012, a move to the right 0.0012; the result is limited to
// at most 1 and then to at least 0. The new pointer position is stored as
// the last one. Touches no shared state.
double dragstep(double value, double& lastx, double& lasty, double x, double y) noexcept;
