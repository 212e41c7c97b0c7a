#pragma once
// CoreHunt: search over sorted breakpoints that starts from a fixed index and
// walks with a table of decreasing steps. Not an object of its own: the owner
// (a scope, a modulation function, a control) keeps the members and passes
// them to the two operations:
//   brk     the breakpoints, ascending for a working search;
//   grid    one value per breakpoint, the uniform positions 0..1 (init);
//   stepw   step widths, one per breakpoint (init);
//   start   the index every search starts from (init);
//   desc    set when the first breakpoint is above the last (init);
//   nearest the owner's flag: snap to the nearer neighbour.
// Passing `grid` as the values makes look give the relative position (0..1)
// of an input among the breakpoints. No search reads outside the tables,
// whatever their order or length. No state, no locks; look allocates nothing.
#include <cstdint>

#include "engine/runtime/CoreVect.h"

struct CoreHunt {
  CoreHunt() = delete;

  // init: step widths n/2 halved per entry (at least 1: 16 breakpoints give
  // 4, 2, 1, 1, ...), start floor((n - 1) / 2), grid j / (n - 1) (0 for a
  // single breakpoint) and the descending flag. No breakpoints: empty steps
  // and grid, start -1, desc clear.
  static void init(const CoreVect<double>& brk, CoreVect<double>& grid, CoreVect<int32_t>& stepw, int32_t& start,
                   uint8_t& desc);

  // look: the value at v among the breakpoints: v is clamped to the first and
  // last breakpoint (a v that is not a number counts as the first), the
  // enclosing interval is searched from `start`, and the values of its ends
  // are interpolated linearly, or with `nearest` the nearer end's value is
  // taken (a tie takes the lower one). 0 for no breakpoints, a descending
  // table, values or steps shorter than the breakpoints, a single breakpoint
  // without `nearest`, or two equal neighbouring breakpoints.
  static double look(const CoreVect<double>& brk, const CoreVect<double>& values, const CoreVect<int32_t>& stepw,
                     int32_t start, uint8_t desc, uint8_t nearest, double v);
};
