#pragma once
// CoreEvf9: dual-rate peak follower on the signal itself (fast and slow
// envelopes, reading their scaled sum, held until read). CoreEvf2 runs the
// same follower on the four times oversampled signal.
#include "engine/dsp/CoreEvfb.h"

class CoreEvf9 : public CoreEvfb {
 public:
  CoreEvf9() = default;
  void procs(const float* in, int32_t count) noexcept override;
  float read_() noexcept override;
  void init_(float rate, int32_t block) override;
  void reset() override;

 protected:
  // follow: runs the follower over `frames` input samples of `per` values each.
  void follow(const float* v, int32_t frames, int32_t per);
  // setBallistics: constants for `per` values per input sample at the rate.
  void setBallistics(float rate, int32_t per);

 private:
  float h_ = 0.0f, g_ = 0.0f, hold_ = 0.0f;
  bool restart_ = true;
  float a_ = 0.0f, b_ = 0.0f, r_ = 1.0f, scale_ = 0.502f;
};
