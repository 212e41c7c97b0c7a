#pragma once
// The frequency response of a designed biquad section, read from its slots.
#include <complex>

#include "engine/dsp/CoreBiqd.h"
#include "tests/support/NaiveRef.h"

namespace filtmath {

// biqresp: the designed section's response at normalised frequency f (f/fs),
// from its slots in the layout of its type (the Q shelves keep the feedback
// coefficients first).
inline std::complex<double> biqresp(const CoreBiqd& b, double f) {
  const bool df1 = b.type == CoreBiqd::kLowShelfQ || b.type == CoreBiqd::kHighShelfQ;
  if (df1) return naive::biquadResponse(b.c[3], b.c[4], b.c[5], b.c[1], b.c[2], f);
  return naive::biquadResponse(b.c[0], b.c[1], b.c[2], b.c[4], b.c[5], f);
}

}  // namespace filtmath
