/*
 * Blends kernel A into kernel B in timed steps over two phases. start arms the move and zeroes the
 * countdown, so the first step_ call after it does not wait for the period. B has to hold its new
 * content by then, since each mix reads it.
 */
#include "engine/blocks/CoreVfbl.h"

#include <algorithm>
#include <cmath>

#include "kernels/TvAsBr01/TvAsBr01.h"

CoreVfbl::CoreVfbl(CoreHndl<CorePool> pool, int32_t chans, int32_t len, int32_t rate, double time, double factor)
    : A(new CoreAbuf(pool, len, static_cast<int16_t>(chans))),
      B(new CoreAbuf(pool, len, static_cast<int16_t>(chans))),
      step1(factor),
      step2(factor),
      frames(len),
      channels(chans) {
  const double p = static_cast<double>(rate) * time;
  period = std::isfinite(p) ? static_cast<int32_t>(std::clamp(p, 0.0, 2147483647.0)) : 0;
  countdown = period;
}

void CoreVfbl::start() noexcept {
  position = step1;
  countdown = 0;
  phase = 0;
  running = 1;
}

bool CoreVfbl::step_(int32_t n) noexcept {
  if (!(position > 0.0)) return false;
  countdown -= n;
  if (n >= 0 && countdown >= 1) return false;
  countdown = period;
  // The clamp makes the tests for exactly 1.0 succeed: with a factor of 0.3 position runs 0.3,
  // 0.6, 0.9, 1.0.
  position = std::min(1.0, position);
  // With a factor of 0.25, four mixes at 0.25 leave about 0.32 of the old A, then factors 0.25,
  // 0.5, 0.75 and 1 finish the move.
  const double e = phase != 0 ? position : step1;
  // A = (1 - e) A + e B, a channel pair at a time with the stereo mixers.
  const int32_t len = std::min(A->samples(), B->samples());
  const int16_t nc = std::min(A->channels(), B->channels());
  for (int16_t c = 0; c < nc; c += 2) {
    double* a0 = A->chanl(c);
    double* b0 = B->chanl(c);
    if (c + 1 < nc) {
      double* a1 = A->chanl(static_cast<int16_t>(c + 1));
      double* b1 = B->chanl(static_cast<int16_t>(c + 1));
      asmbridge_mixr1(len, &a0, &a1, 1.0 - e);
      asmbridge_mixr2(len, &a0, &a1, &b0, &b1, e);
    } else {
      for (int32_t k = 0; k < len; ++k) a0[k] = a0[k] * (1.0 - e) + e * b0[k];
    }
  }
  if (phase == 0) {
    if (position == 1.0) {
      position = step2;
      phase = 1;
    } else {
      position += step1;
    }
  } else if (position == 1.0) {
    running = 0;
    position = 0.0;
  } else {
    position += step2;
  }
  return true;
}
