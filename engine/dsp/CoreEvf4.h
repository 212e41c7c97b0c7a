#pragma once
// CoreEvf4: dual-rate peak follower with fast ballistics: a fast and a slow
// envelope with their own attacks and a common decay, read as their scaled
// sum. CoreEvf5 runs the same routine with slower constants.
#include "engine/dsp/CoreEvfb.h"

class CoreEvf4 : public CoreEvfb {
 public:
  CoreEvf4() = default;
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

 protected:
  // Ballistics: attacks A and B and decay 1 - R, each per second, and scale.
  CoreEvf4(float attackA, float attackB, float decay, float scale)
      : cA_(attackA), cB_(attackB), cR_(decay), cScale_(scale) {}

 private:
  float cA_ = 450.0f, cB_ = 1300.0f, cR_ = 5.4f, cScale_ = 0.5108f;
  float h_ = 0.0f, g_ = 0.0f, hold_ = 0.0f;
  bool restart_ = true;
  float a_ = 0.0f, b_ = 0.0f, r_ = 1.0f, scale_ = 0.0f;
};
