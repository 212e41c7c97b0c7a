#pragma once
// CoreEvf3: true peak, the largest magnitude of the signal oversampled four
// times since the last reading.
#include <vector>

#include "engine/dsp/CoreEvfb.h"
#include "engine/dsp/CoreRsmp.h"

class CoreEvf3 : public CoreEvfb {
 public:
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void reset() override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = 8192;
    grain = 1;
  }

 private:
  float peak_ = 0.0f;
  bool restart_ = true;
  CoreRsmp rs_;
  std::vector<float> buf_;
};
