#pragma once
// CoreEvf2: the dual-rate peak follower of CoreEvf9 run on the signal
// oversampled four times, so peaks between samples are seen.
#include <vector>

#include "engine/dsp/CoreEvf9.h"
#include "engine/dsp/CoreRsmp.h"

class CoreEvf2 : public CoreEvf9 {
 public:
  void procs(const float* in, int32_t count) noexcept override;
  void init_(float rate, int32_t block) override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = 8192;
    grain = 1;
  }

 private:
  CoreRsmp rs_;
  std::vector<float> buf_;
};
