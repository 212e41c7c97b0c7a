#pragma once
// CoreShlb: the shape library: a fixed catalogue of named real functions that
// the control-rate modules evaluate. Row 0 holds 33 one-argument shapes (one
// period of a waveform over the phase -1..+1); row 1 holds 77 two-argument
// combinations of two bipolar inputs a and b. Each entry is a named entry
// whose name is its lookup key, whose second name is its long name and whose
// value is its function (ShapeFn). The library is complete after its
// constructor and read-only afterwards; entries are shared by handle, so a
// module keeps its entry alive after the library is released.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// ShapeState: the caller's state of a random shape: the phase and the result
// of the previous call.
struct ShapeState {
  double phase = 0.0;
  double result = 0.0;
};

// ShapeFn: every entry's function: x (phase or a), y (b) and the caller's
// shape state (null when the caller keeps none).
using ShapeFn = double(double x, double y, ShapeState* state);

class CoreShlb {
 public:
  static constexpr uint32_t kRows = 2;
  static constexpr uint32_t kShapes = 33;  // entries of row 0
  static constexpr uint32_t kCombos = 77;  // entries of row 1

  // CoreShlb: builds row 0 and then row 1 in table order.
  CoreShlb();
  CoreShlb(const CoreShlb&) = delete;
  CoreShlb& operator=(const CoreShlb&) = delete;

  // find_: a new reference to the last entry of the row whose key equals the
  // text exactly; entry 0 of the row for "0", the empty text or no match.
  // The row is 0 or 1 (not checked).
  CoreHndl<CoreNent> find_(uint32_t row, const CoreStrg& text) const;
  // names: the long name and the key of every entry of the row into element
  // i of `longnames` and of `keys`; entries beyond an array's count are left
  // out.
  void names(uint32_t row, CoreVect<CoreStrg>& longnames, CoreVect<CoreStrg>& keys) const;
  // count: the number of entries of the row.
  uint32_t count(uint32_t row) const noexcept { return rows_[row].count; }
  // entry: entry i of the row (not checked).
  const CoreHndl<CoreNent>& entry(uint32_t row, uint32_t i) const noexcept { return *rows_[row].entries.at(i); }

  // The four reserved keys of row 1 (entries 63, 72, 73 and 74).
  static const char* const kReserved[4];

 private:
  struct Row {
    uint32_t count = 0;
    CoreVect<CoreHndl<CoreNent>> entries;
  };

  Row rows_[kRows];
};

// shapefn: the function of an entry of the library.
inline ShapeFn* shapefn(const CoreNent& e) noexcept { return e.fn<ShapeFn>(); }
