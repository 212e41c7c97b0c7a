#pragma once
// CoreDfxf: the level-driven crossfade of the dynamic FIR: mixes the outputs
// of two convolutions, y0 x (1 - w) + y1 x w, with a weight w that follows
// the input level. The level (dB of one left-channel input sample, taken
// every period + 1 frames) is mapped through a weight table on a uniform
// level grid and smoothed by a one-pole filter.
//
// The table: L levels (only the first, the last and the count matter: the
// grid runs evenly from the first to the last) and one weight per grid point
// (missing weights read the last one; extra ones are ignored). Fewer than 2
// levels, a first level not below the last or levels that are not finite
// give a constant weight: the first weight, 0 without weights.
// No allocation in procs.
#include <cstdint>

#include "engine/runtime/CoreVect.h"

class CoreDfxf {
 public:
  // init_: the weight table from the level list (dB) and the weight list;
  // smoothing length and level period in samples. Resets the weight to 0.
  void init_(const CoreVect<double>& levels, const CoreVect<double>& weights, int32_t smoothing, int32_t period);
  // procs: for each frame i, re-measures the level from |out[0][i]| (still
  // the input) when the period has passed, then writes
  // out[k][i] = y0[k][i] x (1 - w) + y1[k][i] x w for k < channels.
  void procs(double* const* out, double* const* y0, double* const* y1, int32_t frames, int32_t channels) noexcept;
  // target: the table's weight for a level in dB (unsmoothed).
  double target(double db) const noexcept;

  double weight() const noexcept { return w_; }

 private:
  CoreVect<double> levels_;  // as read
  CoreVect<double> grid_;    // uniform level grid
  CoreVect<double> weights_; // one per grid point
  CoreVect<double> slopes_;  // between neighbouring grid points
  double inv_ = 0.0;         // inverse grid step
  bool constant_ = true;
  double fixed_ = 0.0;       // the constant weight
  double c_ = 1.0, c1_ = 0.0;
  double smoothed_ = 0.0;
  double w_ = 0.0, w0_ = 1.0;
  int32_t smoothing_ = 0, countdown_ = 0, period_ = 0;
};
