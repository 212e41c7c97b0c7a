#pragma once
// CoreAdaa: anti-aliased waveshaper for two channels. A static level curve
// (gain in dB over evenly spaced input levels in dB) is applied sample by
// sample through first-order antiderivative anti-aliasing: the antiderivative
// F of the curve is tabulated as cubic B-spline coefficients over a
// logarithmic level axis, and each output is the difference quotient of F
// between the previous and the current input. Below the table F is a cubic
// with slope 1 at zero, above it a straight line (the curve stays flat).
// Positive and negative inputs have separate tables. A fixed 6-tap FIR runs
// before or after the curve; the result passes through a delay line so the
// owner can report latency + 3 samples of delay.
//
// prepr allocates; tabld only when a table needs more coefficients than it
// ever held; tick_ never. One processing thread; no lock. A shaper that is
// not prepared passes its input through unchanged.
#include <cstdint>

#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreAdaa {
 public:
  // Antiderivative table of one input sign.
  struct Table {
    CoreVect<double> q;  // spline coefficients of F: n in use, storage never shrinks
    uint32_t n = 0;      // P + 4
    double xlo = 0.0, lnxlo = 0.0, xhi = 0.0, lnxhi = 0.0;
    double k4 = 0.0, k3 = 0.0, k2 = 0.5;  // below-range cubic
    double S = 0.0, O = 0.0;              // above-range line
    double rstep = 0.0, step = 0.0;
    bool built = false;  // false: F is the identity's x^2/2 everywhere
  };

  // Per-channel state.
  struct Chan {
    bool prefilter = false;
    double v = 0.0;                          // previous shaped input
    double h[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // FIR history, newest first
  };

  // CoreAdaa: no delay set, two identity tables, gain reporting off; the FIR
  // runs before the curve when prefilter is set, after it otherwise.
  explicit CoreAdaa(bool prefilter);
  virtual ~CoreAdaa();
  CoreAdaa(const CoreAdaa&) = delete;
  CoreAdaa& operator=(const CoreAdaa&) = delete;

  // The tables tabld and tabln build.
  static constexpr int32_t kPositive = 0;  // the table of inputs >= 0
  static constexpr int32_t kNegative = 1;  // the table of inputs < 0
  static constexpr int32_t kBoth = 3;      // both tables from the same curve

  // tabld: table load: builds table 0 (inputs >= 0, which = 0), table 1
  // (inputs < 0, which = 1) or both (which = 3) from the levels (dB; only the
  // first and last are read, the points lie evenly between them) and the
  // gains (dB, one per point). Other values of `which` do nothing. Curves of
  // fewer than 2 points, a last level not above the first, non-finite or
  // overflowing values are refused: false, tables unchanged. A table whose
  // coefficients still come out non-finite becomes the identity (false).
  virtual bool tabld(int32_t which, const CoreVect<double>& levels, const CoreVect<double>& gains);
  // tabln: tabld over the first n entries of plain arrays (the owner's
  // scratch lists are reused without reallocation).
  bool tabln(int32_t which, const double* levels, const double* gains, uint32_t n);
  // prepr: prepare: latency = 3 x order - 3 (an order below 1 counts as 1);
  // a new two-channel delay set on the pool at that delay, zeroed.
  virtual void prepr(CoreHndl<CorePool> pool, int32_t order);
  // tick_: shapes one sample of channel 0 or 1 and returns the delayed
  // result; with gain reporting on, writes the instantaneous gain in dB to
  // *gain when given. A non-finite x counts as 0. Before prepr, or for any
  // other channel, x is returned unchanged (gain 0 dB).
  virtual double tick_(int32_t channel, double x, double* gain) noexcept;

  // antid: the antiderivative of table `which` (0 or 1) at magnitude x >= 0.
  double antid(int32_t which, double x) const noexcept { return evalf(tabs_[which & 1], x); }
  // fir__: one step of the 6-tap FIR over a channel's history.
  static double fir__(Chan& ch, double y) noexcept;

  int32_t latency() const noexcept { return latency_; }
  bool prepared() const noexcept { return dlys_.valid(); }

  bool gainrp = false;  // report the instantaneous gain from tick_

 private:
  static double evalf(const Table& t, double x) noexcept;
  static bool build(Table& t, double lf, double ll, const double* gains, uint32_t P);

  CoreHndl<CoreDlym> dlys_;
  int32_t latency_ = 0;
  [[maybe_unused]] bool prefilter_;
  Chan chans_[2];
  Table tabs_[2];
};
