#pragma once
// UserCurve: a user curve as the curve engines read it: a list of points
// (level in dB, value as a linear gain). A curve without points may stand for
// another one that holds them. The program model implements it (RAW
// elements of a program).
#include <cstdint>

class UserCurve {
 public:
  UserCurve() = default;
  UserCurve(const UserCurve&) = delete;
  UserCurve& operator=(const UserCurve&) = delete;
  virtual ~UserCurve() = default;

  // points: the curve that holds the points for this one (itself when it
  // holds some); null when there is none.
  virtual const UserCurve* points() const noexcept = 0;
  // npts: the number of complete points.
  virtual uint32_t npts() const noexcept = 0;
  // level, value: point i (i < npts()).
  virtual double level(uint32_t i) const noexcept = 0;
  virtual double value(uint32_t i) const noexcept = 0;
};
