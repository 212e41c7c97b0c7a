#pragma once
// CoreSvfz: zero-delay-feedback (topology-preserving) state-variable filter.
// Cutoff, resonance and the four output gains (input, low-pass, band-pass,
// high-pass) glide towards targets written by the owner; transcendental
// coefficients are recomputed only while a parameter still moves, with the
// fast approximations of FastMath.h. Output = x*G0 + low*G1 + (-band)*G2 +
// high*G3, so G2 = -1 gives the band-pass s/(s^2 + s/Q + 1).
// No lock: a filter and its channel states belong to one processing thread.
#include <cstdint>

class CoreSvfz {
 public:
  // One channel's filter memory.
  struct State {
    double h = 0.0;       // high-pass output
    double l = 0.0;       // low-pass output
    double b = 0.0;       // negated band-pass output
    double prevfc = 0.0;  // cutoff of the previous sample
  };

  // One-pole smoother of an output gain.
  struct Gain {
    float a = 0.0f;       // -2 pi / fs
    double coef = 0.0;    // e^(a * t1)
    double coef2 = 0.0;   // e^(a * t2)
    double tol2 = 0.0;    // tolerance squared
    float t1 = 0.0f;      // smoothing frequencies (Hz)
    float t2 = 0.0f;
    float tol = 1e-4f;
    int32_t flags = 0;    // change flags
    double value = 0.0;   // current value
    float target = 0.0f;  // target value
    float tau = 0.0f;     // requested time constant (s)
    float taun = -1.0f;   // applied time constant (s)
  };

  // Parameter smoother of cutoff, tangent cutoff and Q.
  float a = 0.0f;        // -2 pi / fs
  float c = 0.0f;        // e^(a * t)
  float c2 = 0.0f;       // e^(a * t2), computed, unused by the step
  float tol2 = 0.0f;     // tolerance squared
  float t = 20.0f;       // smoothing frequencies (Hz)
  float t2 = 20.0f;
  float tol = 1e-4f;     // relative tolerance
  int32_t pflags = 0;    // change flags

  float fc = 1000.0f;    // current cutoff (Hz)
  float Q = 0.70710678f; // current Q
  float ft = 1000.0f;    // current tangent cutoff (Hz)
  float pifs = 0.0f;     // pi / fs
  float s = 1.0f;        // pre-smoother coefficient
  float tanv = 0.0f;     // tan(pi ft / fs)
  double m = 0.0;        // tan(pi ft / fs) / ft
  double g = 0.0;        // fc * m
  float k = 1.41421356f; // 1 / Q
  double kg = 0.0;       // k + g
  double N = 1.0;        // 1 / (1 + (k + g) g)

  float T = 1000.0f;     // target cutoff (Hz)
  float Qt = 0.70710678f;// target Q
  float p = 1000.0f;     // pre-smoother value (Hz)

  Gain G[4];             // input, low-pass, band-pass, high-pass

  // Bell parameters.
  float bw2 = 2.0f;      // cached 2^bw
  float A = 1.0f;        // linear gain
  float Qp = 0.70710678f;// Q parameter
  float bw = 1.0f;       // bandwidth (octaves)
  uint8_t bellmode = 0;  // 0 Q given, 1 bandwidth given
  int32_t bellflags = 0; // 1 gain, 2 Q, 4 bandwidth

  static constexpr int32_t kBellGain = 1;
  static constexpr int32_t kBellQ = 2;
  static constexpr int32_t kBellBw = 4;

  // CoreSvfz: input gain target 1 and the other gains 0 (the filter passes
  // its input), immediate gains, cutoff and Q at their targets.
  CoreSvfz() noexcept;

  // setsr: compute every smoothing coefficient for rate fs and bring the
  // coefficients in line with the current cutoff and Q.
  void setsr(float fs) noexcept;
  // procs: filter `count` samples of one channel; `in` and `out` may be the
  // same array.
  void procs(State& st, const double* in, double* out, int count) noexcept;
  // setbw: recompute the target Q and the band-pass gain target from the bell
  // parameters when their flags are set.
  void setbw() noexcept;

 private:
  void gaintc(Gain& gs) noexcept;
  void pstep() noexcept;
  void tangent() noexcept;
};
