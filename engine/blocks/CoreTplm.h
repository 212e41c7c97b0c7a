#pragma once
// CoreTplm: stereo look-ahead peak limiter. The larger magnitude of two
// detector channels drives three weighted peak detectors; any excess of
// their largest weighted envelope over 1.0 becomes a gain 1/d, which the
// look-ahead ramp (CoreLkrp) delays by L samples and spreads backwards over
// them in dB; the gain multiplies two audio channels delayed by the same L
// samples. The detector and audio channels may come from one table at
// different base channels. Everything is built at set-up; procs allocates
// nothing. One processing thread; no lock.
#include <cstdint>

#include "engine/blocks/CoreDenv.h"
#include "engine/blocks/CoreLkrp.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreTplm {
 public:
  static constexpr int32_t kStages = 3;

  explicit CoreTplm(CoreHndl<CorePool> pool) : pool_(pool) {}
  CoreTplm(const CoreTplm&) = delete;
  CoreTplm& operator=(const CoreTplm&) = delete;
  ~CoreTplm();

  // setup: three peak detectors at `rate` with attack and release reaching
  // 1 % of a step in the given times (0 ms: the envelope jumps), weighted by
  // weights[0..2]; a two-channel delay and a ramp of `lookahead` samples
  // (negative counts as 0), all zeroed. Allocates (set-up time only).
  void setup(int32_t rate, const double* weights, double attackMs, double releaseMs, int32_t lookahead);
  // procs: n samples: channels 0 and 1 of `audio` receive channels r, r + 1
  // of `audio` delayed by the look-ahead and limited by the peaks of
  // channels b, b + 1 of `detect`. Nothing before setup.
  void procs(double** detect, double** audio, int32_t n, int32_t b, int32_t r) noexcept;

  double rate = 0.0;
  int32_t stages = 0;
  int32_t channels = 0;
  int32_t lookahead() const noexcept { return lookahead_; }

 private:
  CoreBarr<CoreDenv> stage_;
  double weight_[kStages] = {};
  CoreDenv* det_[kStages] = {};
  CoreHndl<CoreDlym> delay_;
  CoreHndl<CoreLkrp> ramp_;
  CoreHndl<CorePool> pool_;
  int32_t lookahead_ = 0;
};
