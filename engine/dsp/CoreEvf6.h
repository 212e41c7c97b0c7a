#pragma once
// CoreEvf6: RMS level (two cascaded mean-square followers), scaled to the
// peak of a sine and held until read.
#include "engine/dsp/CoreEvfb.h"

class CoreEvf6 : public CoreEvfb {
 public:
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void reset() override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

 private:
  float c_ = 0.0f, d_ = 0.0f, hold_ = 0.0f;
  bool restart_ = false;
  float k_ = 0.0f;
};
