#pragma once
// CoreAgbl: autogain gain computer. Measures the level of n main channels
// with an envelope follower and multiplies them by a smoothed gain held
// within ±r dB, which either brings them to the level of n reference
// channels (reference loop), to a fixed output level (target loop), or is a
// fixed gain from a parameter (operating mode 2 of the reference loop).
//
// Set up once (init_, allocates the four parameter lists); updte and the
// two loops allocate nothing and take no lock. One processing thread; the
// owner serialises updates with processing.
#include <cstdint>

#include "engine/blocks/CoreDenv.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreAgbl {
 public:
  // Indices of the parameter lists and of the values read from them.
  enum List : uint32_t { kAttack = 0, kRelease = 1, kSmooth = 2, kGainOut = 3 };
  // kFixedScale: parameter 5 times this is the fixed gain of mode 2; the
  // published gain is the current gain divided by it.
  static constexpr double kFixedScale = 1e10;

  // init_: rate in Hz (the base rate, not the oversampled one), n main
  // channels (the loops do nothing when n < 1), the four ";"-separated
  // lists ("0" leaves a list empty, "NULL" gives one 0), the gain range r in
  // dB, peak (true) or RMS detection, and the operating mode (0 and 1
  // automatic, 2 fixed gain, others leave the reference loop idle).
  void init_(double rate, int32_t n, const CoreStrg& attack, const CoreStrg& release, const CoreStrg& smooth,
             const CoreStrg& gainout, double range, bool peak, int32_t mode);

  // updte: re-reads the four lists at p1..p4 (0..1, linear interpolation),
  // re-derives the detector and smoothing coefficients, resets the smoothed
  // gain to 1 and, in mode 2, sets the fixed gain to p5 * kFixedScale.
  void updte(double p1, double p2, double p3, double p4, double p5) noexcept;

  // procr: reference loop over `frames` samples of chans[0..n-1] (main, in
  // place) against chans[offset..offset+n-1] (reference, read only).
  void procr(double** chans, int32_t frames, int32_t offset) noexcept;
  // proct: target loop: chans[0..n-1] towards the output level, in place.
  // The current gain is not changed by it.
  void proct(double** chans, int32_t frames) noexcept;

  int32_t n() const noexcept { return n_; }
  int32_t mode() const noexcept { return mode_; }
  // gain: the current gain of the reference loop (the published one).
  double gain() const noexcept { return gain_; }
  // smoothed: the smoothed gain both loops apply.
  double smoothed() const noexcept { return smooth_; }
  double lower() const noexcept { return lower_; }
  double upper() const noexcept { return upper_; }
  // value: attack ms, release ms, smoothing ms or output level dB as the
  // last update read them.
  double value(List which) const noexcept { return values_[which]; }

 private:
  // level: one detector step on the channel mean s, not below the floor.
  double level(CoreDenv& d, double s) noexcept;
  // smooth: the limited gain g blended into the smoothed gain.
  double smooth(double g) noexcept;

  double rate_ = 0.0;
  double lower_ = 1.0, upper_ = 1.0;
  double weight_ = 0.0;     // 1/n
  double floor_ = 0.0;      // level floor, -192.64 dB
  double outGain_ = 1.0;    // output level as a gain
  double gain_ = 1.0;       // current gain
  uint8_t peak_ = 0;
  double values_[4] = {};
  CoreVect<double> lists_[4];
  int32_t n_ = 0;
  CoreDenv det_[2];         // 0 main, 1 reference
  double c_ = 1.0, cc_ = 0.0;
  double smooth_ = 1.0;
  int32_t length_ = 1;      // smoothing length in samples
  int32_t mode_ = 0;
};
