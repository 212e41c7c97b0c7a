#pragma once
// CorePzfl: a pole-zero filter built from its root lists: both lists are
// expanded into polynomials in ascending powers of z, the numerator padded to
// the denominator's length; it runs in transposed form with one state per
// coefficient. No lock; one processing thread.
#include <cstdint>

#include "engine/runtime/CoreVect.h"

class CorePzfl {
 public:
  CoreVect<double> num;    // numerator, ascending powers (index 0 constant)
  CoreVect<double> den;    // denominator, ascending powers, the last one 1
  CoreVect<double> state;  // order + 1 values
  int32_t order = 0;       // number of poles

  // CorePzfl: expand `nz` zeros and `np` poles (np >= 1) into the two polynomials.
  CorePzfl(const double* zeros, int nz, const double* poles, int np);
  CorePzfl(const CorePzfl&) = delete;
  CorePzfl& operator=(const CorePzfl&) = delete;

  // tick_: filter one sample; states and output are flushed when zero or denormal.
  double tick_(double x) noexcept;
};
