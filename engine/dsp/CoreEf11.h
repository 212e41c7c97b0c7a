#pragma once
// CoreEf11: stereo correlation of a pair of channels, -1 .. +1, from
// smoothed inputs averaged over 300 ms.
#include "engine/dsp/CoreEvfb.h"

class CoreEf11 : public CoreEvfb {
 public:
  void prcs2(const float* first, const float* second, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void reset() override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = 16;
    grain = 1;
  }

 private:
  float a_ = 0.0f, b_ = 0.0f;           // smoothed inputs
  float c_ = 0.0f;                      // smoothed product
  float d_ = 0.0f, e_ = 0.0f;           // smoothed squares
  float f_ = 0.0f, g_ = 0.0f;           // input smoothing, averaging
};
