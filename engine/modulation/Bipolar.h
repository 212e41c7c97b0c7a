#pragma once
// The mapping by which a bipolar modulation value (-1..+1) becomes a unipolar
// one (0..1), with the engine's rule that a zero or denormal result is stored
// as exactly 0.
#include "engine/dsp/Denormal.h"

// bip2uni: bipolar to unipolar: (x + 1) / 2, flushed to 0 when zero or
// denormal.
inline double bip2uni(double x) noexcept { return flushd((x + 1.0) * 0.5); }
