#pragma once
// CorePwlc: piecewise-linear curve built from a program's user curve. The
// points (x, y) are linear levels kept in ascending x under the list's lock;
// segment 0 is the identity below the first point, segment k (k >= 1) the
// line through points k - 1 and k, covering lower[k] .. upper[k], and the last
// segment ends at 1. Built when a program's processing starts, never on the
// audio path.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class UserCurve;

class CorePwlc {
 public:
  // One point; `name` is its sort key numkey(x, 10000).
  struct Point {
    CoreStrg name;
    double x = 0.0;
    double y = 0.0;
  };
  // One segment: y = slope x + icpt.
  struct Seg {
    double slope = 1.0;
    double icpt = 0.0;
  };

  CorePwlc() = default;
  CorePwlc(const CorePwlc&) = delete;
  CorePwlc& operator=(const CorePwlc&) = delete;

  // build: rebuilds points and segments from the user curve (following its
  // references to the node that holds points): x = 10^(level / 20), y =
  // value x. Points whose x repeats an earlier point's key, or that are not
  // finite, are dropped. True when at least one segment exists.
  bool build(const UserCurve* user);
  // clear: deletes every point (under the list's lock).
  void clear() noexcept { points.delall(); }
  // evalh: the curve at x >= 0, starting the segment search at `hint` (kept
  // between calls, so a slowly moving input walks a step or two): the hint
  // is clamped to the segments, then moves up while x lies at or beyond its
  // segment's end, or down while x lies below its segment's start. Inputs
  // above 1 read the line of their segment at 1. Without segments x is
  // returned. No allocation, no lock.
  double evalh(double x, int32_t& hint) const noexcept;

  CoreList<Point> points;
  CoreVect<double> lower;
  CoreVect<double> upper;
  CoreVect<Seg> segs;
  int32_t nseg = 0;
};
