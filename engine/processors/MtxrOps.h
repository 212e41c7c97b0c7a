#pragma once
// MtxrOps: the 56 stereo matrix operations of the blender-op registry
// (CoreMtxr). Each operation turns a pair of samples (left, right) into a new
// pair: its parameter function computes up to four coefficients from the
// stage's inputs a and b (0..1) at control rate, doing all transcendental
// work there; its sample function does only multiplications and additions
// per sample pair.
//
// Registry order: 0 "dynamiceq" ... 55 "bypassed gain" (see kNames); each
// entry's alias equals its name.
#include <cstdint>

#include "engine/modulation/CoreMtxr.h"
#include "engine/runtime/CoreHndl.h"

class MtxrOps {
 public:
  static constexpr int32_t kCount = 56;
  static const char* const kNames[kCount];

  // make: a registry holding the 56 operations in order.
  static CoreHndl<CoreMtxr> make();

  // Gain laws. db: 20 log10(x) for a normal positive x, at least -192.64;
  // -192.64 for zero, negative, denormal or NaN x. The gains are
  // 10^(d / 20) with d flushed (zero or denormal d gives gain 1).
  static double db(double x) noexcept;
  static double padgn(double x) noexcept;             // d = k dB(1.585 x) - 0.01066, k = 3 above unity, else 2
  static double bipgn(double a, double b) noexcept;   // d = (1 - 2a) dB(b)
  static double unign(double a, double b) noexcept;   // d = -a dB(b)
  static double unicut(double a, double b) noexcept;  // d = a dB(b)
};
