#pragma once
// CoreVfdt: the FIR engine's level detector: a plain peak follower (attack
// when the input is above the envelope, else release; coefficients reaching
// 1 % of a step in the given times) on the channel mean, optionally
// high-passed first, read once per period and mapped from dB to 0..1 for
// one coordinate of the kernel selectors.
#include <cstdint>

#include "engine/blocks/CoreDenv.h"
#include "engine/dsp/CoreIirf.h"
#include "engine/runtime/CoreHndl.h"

class CoreVfdt : public CoreDenv {
 public:
  // CoreVfdt: rate (Hz), channels averaged, period (seconds), coordinate
  // number (1-based: the index is number - 1), attack and release (ms),
  // threshold (dB), high-pass order (0: none) and frequency (Hz).
  CoreVfdt(int32_t rate, int32_t channels, double periodSeconds, int32_t coordinate, double attackMs,
           double releaseMs, double thresholdDb, int32_t hpOrder, double hpFreq);

  // mapdb: the coordinate of a level b: (threshold - dB(b)) x scale, clamped
  // to 0..1 (a level below 1e-50 counts as -1000 dB).
  double mapdb(double b) const noexcept;

  int32_t period = 0;       // samples between readings
  int32_t countdown = 0;
  int32_t channels = 0;
  int32_t coord = 0;        // coordinate index driven
  double weight = 1.0;      // 1 / channels
  double threshold = 0.0;   // dB
  double scale = 0.0;       // 1 / threshold
  uint8_t hpon = 0;         // high-pass before the follower
  CoreHndl<CoreIirf> hp;
};
