#pragma once
// CoreEvf7: peak meter that holds a peak for half a second and then falls
// by 15 dB per second.
#include "engine/dsp/CoreEvfb.h"

class CoreEvf7 : public CoreEvfb {
 public:
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override { return hold_; }
  void init_(float rate, int32_t block) override;
  void reset() override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

 private:
  float hold_ = 0.0f;
  int32_t counter_ = 0;   // hold samples left
  int32_t last_ = 0;      // last block size
  float fall_ = 0.0f;
  float k_ = 0.0f;
  int32_t holdLen_ = 0;   // samples
  float rate_ = 0.0f;
};
