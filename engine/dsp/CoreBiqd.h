#pragma once
// CoreBiqd: one second-order filter section with its coefficient designer.
// Types 0..6 fill the slots for the transposed direct form (c0 b0, c1 b1,
// c2 b2, c4 a1, c5 a2); types 7 and 8 (shelves with Q) fill them for the
// direct form I (c0 a0 unnormalised, c1 a1, c2 a2, c3 b0, c4 b1, c5 b2).
// No lock: a section belongs to one processing thread.
#include <cstdint>

#include "engine/dsp/Denormal.h"

class CoreBiqd {
 public:
  enum Type : int32_t {
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2,
    kNotch = 3,
    kPeak = 4,
    kLowShelf = 5,
    kHighShelf = 6,
    kLowShelfQ = 7,
    kHighShelfQ = 8,
  };

  int32_t tag = -1;     // owner's tag, unused here
  int32_t type = 0;     // response type 0..8
  double c[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // designed coefficient slots
  double freq = 0.5;    // normalised frequency f/fs, 0..0.5
  double q = 0.707;     // quality factor
  double gain = 0.0;    // dB, peaking and shelving types
  double state[6] = {}; // z1, z2 (transposed form) or x1, x2, y1, y2 (form I)
  double rate = 0.0;    // Hz, set by the owner
  double glidef = 1.0;  // per-call step of glide, 0..1
  double spare = 0.0;
  double sm[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // smoothed slots run by gliding owners

  // dsgnb: design the coefficient slots from type, frequency, Q and gain;
  // an unknown type leaves the slots unchanged.
  void dsgnb() noexcept;
  // glide: move every smoothed slot towards its designed slot by the glide factor.
  void glide() noexcept;
  // clear: zero the filter memory.
  void clear() noexcept {
    for (double& s : state) s = 0.0;
  }
  // tickt: one sample through the transposed direct form on the designed
  // slots (types 0..6); states that fall to zero or denormal are flushed.
  double tickt(double x) noexcept { return tdf2(c, state, x); }
  // tickd: one sample through the direct form I on the designed slots
  // (types 7 and 8); the stored output is flushed likewise.
  double tickd(double x) noexcept { return df1(c, state, x); }
  // tdf2, df1: the two recursions on any slot set k (the designed or the
  // smoothed slots) and filter memory s.
  static double tdf2(const double* k, double* s, double x) noexcept {
    const double y = k[0] * x + s[0];
    s[0] = flushd(k[1] * x + s[1] - k[4] * y);
    s[1] = flushd(k[2] * x - k[5] * y);
    return y;
  }
  static double df1(const double* k, double* s, double x) noexcept {
    const double y = flushd(k[3] * x + k[4] * s[0] + k[5] * s[1] - k[1] * s[2] - k[2] * s[3]);
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
  }
  // tick_: tickd for types 7 and 8, tickt otherwise.
  double tick_(double x) noexcept { return type == kLowShelfQ || type == kHighShelfQ ? tickd(x) : tickt(x); }
};
