#pragma once
// CoreEvf8: loudness meter of one channel. K-weights the input (high shelf
// and high-pass), keeps the mean square of every 50 ms block in a ring and
// derives momentary (400 ms) and short-term (3 s) loudness with their
// maxima; with the integrated flag it also gates momentary and short-term
// values into 0.1 dB histograms for the integrated loudness and the
// loudness range. Readings are in dB, -200 when empty.
#include <array>

#include "engine/dsp/CoreEvfb.h"

class CoreEvf8 : public CoreEvfb {
 public:
  static constexpr float kEmpty = -200.0f;
  static constexpr int32_t kBins = 751;  // -70 .. +5 dB in 0.1 dB steps

  // Histogram of loudness values.
  struct Hist {
    std::array<int32_t, kBins> bins{};
    int32_t count = 0;
    int32_t overflow = 0;
  };

  explicit CoreEvf8(bool integrated);
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void reset() override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

  float momentary() const noexcept { return mom_; }
  float momentaryMax() const noexcept { return momMax_; }
  float shortTerm() const noexcept { return st_; }
  float shortTermMax() const noexcept { return stMax_; }
  float integrated() const noexcept { return integ_; }
  float relativeGate() const noexcept { return relGate_; }
  float rangeLow() const noexcept { return rangeLo_; }
  float rangeHigh() const noexcept { return rangeHi_; }
  float rangeGate() const noexcept { return rangeGate_; }
  // range: high - low, or -200 while either is empty.
  float range() const noexcept { return rangeLo_ <= kEmpty || rangeHi_ <= kEmpty ? kEmpty : rangeHi_ - rangeLo_; }
  bool gateActive() const noexcept { return gate_; }
  const Hist& momentaryHist() const noexcept { return hm_; }
  const Hist& shortTermHist() const noexcept { return hs_; }

  // histadd: enters loudness L into a histogram (below -70 dB not counted).
  static void histadd(Hist& h, float L);
  // hmean: mean energy of the bins from j up; NaN when they are empty.
  static float hmean(const Hist& h, int32_t j);

 private:
  struct Chan {
    const float* in = nullptr;
    float w1 = 0.0f, w2 = 0.0f;  // shelf memories
    float s1 = 0.0f, s2 = 0.0f;  // integrators
  };
  float filter(Chan& ch, int32_t n);
  void blockDone();
  float window(int32_t m) const;
  void integrate();
  void rangeUpdate();
  void clear();

  bool integratedFlag_;
  bool gate_ = false;
  int32_t channels_ = 1;
  float rate_ = 0.0f;
  int32_t blockLen_ = 0;
  int32_t left_ = 0;
  float acc_ = 1e-30f;
  std::array<float, 64> ring_{};
  int32_t pos_ = 0;
  int32_t sinceMom_ = 0;
  int32_t sinceSt_ = 0;
  float mom_ = kEmpty, momMax_ = kEmpty, st_ = kEmpty, stMax_ = kEmpty;
  float integ_ = kEmpty, relGate_ = kEmpty, rangeLo_ = kEmpty, rangeHi_ = kEmpty, rangeGate_ = kEmpty;
  float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f, k1_ = 0.0f, k2_ = 0.0f;
  Chan ch_[1];
  Hist hm_, hs_;
};
