#pragma once
// CoreDenv: a level detector: an envelope that rises towards the input level
// with the attack coefficient and falls with the release coefficient. The
// level is the input's magnitude (peak mode), its square (power mode, read
// back as the square root) or its magnitude to a power p (read back with
// 1/p). Options: soft-knee comparisons, attack and release coefficients
// looked up on two curve trees at the current envelope, and a hold logic
// that freezes the envelope for a number of samples after it changes
// direction. Plain fields, no lock; ticks allocate nothing; one processing
// thread.
#include <cmath>
#include <cstdint>

#include "engine/blocks/CoreEnvl.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreDenv {
 public:
  // Set-up arguments of setup(), in one record.
  struct Setup {
    int32_t rate = 48000;
    double attack = 0.0;    // ms
    double release = 0.0;   // ms
    bool percent = false;   // times reach 1 % of a step (else time constants)
    bool peak = true;
    bool tscale = false;
    bool hold = false;
    double holdAttack = 0.0;   // ms
    double holdRelease = 0.0;  // ms
    int32_t holdLength = 0;    // samples
    double holdThreshold = 0.0;
    bool exponent = false;
    double p = 1.0;
    bool levelScale = false;
    double scale = 1.0;
    bool delayMix = false;
    double t = 0.0;
  };

  CoreDenv() = default;
  CoreDenv(const CoreDenv&) = delete;
  CoreDenv& operator=(const CoreDenv&) = delete;

  // setup: rate, modes and coefficients from times (negative times count as
  // 0). With hold and delay mix the hold-attack time becomes the length of a
  // one-channel delay line taken from the pool (allocates).
  void setup(const CoreHndl<CorePool>& pool, const Setup& a);
  // dstry: drops the delay line and the curve trees.
  void dstry();

  // level: the level a sample x contributes: |x| in peak mode, else x squared.
  double level(double x) const noexcept { return peak != 0 ? std::fabs(x) : x * x; }
  // step: moves the envelope towards level v (release coefficient when v is
  // not above it) and returns the new envelope, flushed.
  double step(double v) noexcept {
    const double k = v <= envelope ? release : attack;
    envelope = flushd((1.0 - k) * v + envelope * k);
    return envelope;
  }
  // tick_: one sample: the envelope after x, read back as a magnitude. A
  // non-finite x counts as 0.
  double tick_(double x) noexcept;
  // holdp: the hold step for level v and envelope e; true while the envelope
  // is to stay (v may become the held value or the delay mix).
  bool holdp(double& v, double e) noexcept;

  // tcoef: the coefficient of a time of `samples` samples: exp(-1/samples),
  // 0 for no time (a negative or NaN count).
  static double tcoef(double samples) noexcept { return samples > 0.0 ? std::exp(-1.0 / samples) : 0.0; }
  // pcoef: the coefficient that reaches 1 % of a step in `samples` samples.
  static double pcoef(double samples) noexcept { return samples > 0.0 ? std::pow(0.01, 1.0 / samples) : 0.0; }

  double rate = 0.0;     // sample rate, Hz
  double attack = 0.0;   // attack coefficient: fraction of the old envelope kept per rising sample
  double release = 0.0;  // release coefficient: the same for a falling sample
  double envelope = 0.0; // the level state
  double knee = 0.0;     // soft-knee width; 0 keeps the hard comparisons
  int32_t count = 1;     // number of detector channels this state serves
  uint8_t peak = 0;      // peak mode: follows |x|; clear: follows x squared
  double p = 1.0, pinv = 1.0;  // exponent mode's power and its inverse
  double lscale = 1.0;         // multiplies the envelope before a curve look-up
  uint8_t table = 0;           // coefficients from the curve trees
  uint8_t soft = 0;            // soft comparisons with the knee width
  uint8_t tscale = 0;          // curve times are scaled
  uint8_t hold = 0;            // hold logic on
  uint8_t expmode = 0;         // follows |x|^p
  uint8_t lsflag = 0;          // level scale given
  CoreVect<CoreHndl<CoreEnvl>> curves;  // owns the nodes of both trees
  CoreEnvl* atree = nullptr;
  CoreEnvl* rtree = nullptr;
  // Hold state.
  double hatks = 0.0, hrels = 0.0;  // hold attack and release, samples
  double held = 0.0;                // value kept while holding
  double hthresh = 0.0;             // hold threshold (linear)
  double lastenv = 0.0;             // envelope before the last non-holding tick
  double dmt = 0.0, dmt1 = 1.0;     // delay-mix factor t and 1 - t
  int32_t hatk = 0, hrel = 0;       // hold attack and release counts
  int32_t hcount = 0;               // samples left in the running hold
  int32_t cooldown = 0;             // samples before a hold may start again
  int32_t hlength = 0;              // hold length (cool-down), samples
  uint8_t lastrise = 0, holdrise = 0, holding = 0, hlpos = 0, dmix = 0;
  CoreHndl<CoreDlym> dline;
  double atscale = 1.0, rtscale = 1.0;  // curve time scales
  // Engine detectors only.
  double eweight = 1.0;  // envelope weight
  double gain = 1.0;     // detector gain
  double aweight = 1.0;  // attack weight
  double rweight = 1.0;  // release weight
  double parallel = 0.0; // last envelope in parallel detection
};
