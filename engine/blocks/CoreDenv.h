#pragma once
// CoreDenv: a two-state level detector: an envelope that rises towards the
// input level with the attack coefficient and falls with the release
// coefficient. The level is the input's magnitude (peak mode) or its square
// (power mode, read back as the square root). Plain fields, no lock, no
// allocation; one processing thread.
#include <cmath>
#include <cstdint>

#include "engine/dsp/Denormal.h"

class CoreDenv {
 public:
  double rate = 0.0;     // sample rate, Hz
  double attack = 0.0;   // attack coefficient: fraction of the old envelope kept per rising sample
  double release = 0.0;  // release coefficient: the same for a falling sample
  double envelope = 0.0; // the level state
  double knee = 0.0;     // soft-knee width; 0 keeps the hard comparisons
  int32_t count = 1;     // number of detector channels this state serves
  uint8_t peak = 0;      // peak mode: follows |x|; clear: follows x squared

  // level: the level a sample x contributes: |x| in peak mode, else x squared.
  double level(double x) const noexcept { return peak != 0 ? std::fabs(x) : x * x; }
  // step: moves the envelope towards level v (release coefficient when v is
  // not above it) and returns the new envelope, flushed.
  double step(double v) noexcept {
    const double k = v <= envelope ? release : attack;
    envelope = flushd((1.0 - k) * v + envelope * k);
    return envelope;
  }
  // tick_: one sample: the envelope after x, as a magnitude (the square root
  // in power mode).
  double tick_(double x) noexcept {
    const double e = step(level(x));
    return peak != 0 ? e : std::sqrt(std::fabs(e));
  }
};
