#pragma once
// CoreEvf1: average-responding level, scaled to the peak of a sine.
#include "engine/dsp/CoreEvfb.h"

class CoreEvf1 : public CoreEvfb {
 public:
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

 private:
  float d_ = 0.0f;      // fast follower
  float e_ = 0.0f;      // slow follower
  float hold_ = 0.0f;
  bool restart_ = true;
  float k_ = 0.0f;
  float scale_ = 2.3565f;
};
