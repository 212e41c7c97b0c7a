#pragma once
// CoreEf10: loudness readings of a libebur128 state (one centre channel):
// momentary and short-term loudness, true peak, loudness range and the
// relative gate level, each offset as the envelope follower expects.
#include <ebur128.h>

#include "engine/dsp/CoreEvfb.h"

class CoreEf10 : public CoreEvfb {
 public:
  // mode: a libebur128 mode mask.
  explicit CoreEf10(int32_t mode) : mode_(mode) {}
  ~CoreEf10() override;
  CoreEf10(const CoreEf10&) = delete;
  CoreEf10& operator=(const CoreEf10&) = delete;

  void procs(const float* in, int32_t count) noexcept override;
  void init_(float rate, int32_t block) override;
  void blkrq(int32_t& block, int32_t& grain) override {
    block = -1;
    grain = 4;
  }

  // lufsmo: momentary loudness plus 3 dB (-inf on silence).
  double lufsmo();
  // lufsst: short-term loudness plus 3 dB (-inf on silence).
  double lufsst();
  // lufstp: the larger of true peak and sample peak of the channel (linear).
  double lufstp();
  // lufsrg: -(loudness range + 3); -3 when the state gives no range.
  double lufsrg();
  // lufsin: relative gate level plus 3 dB; 3 when the mode has no
  // integrated measurement or the state gives no gate.
  double lufsin();

  int32_t mode() const noexcept { return mode_; }
  // state: the library state, for the owner's direct readings (none when the
  // library refused the set-up).
  ebur128_state* state() const noexcept { return st_; }

  // Momentary and short-term readings the state does not provide.
  static constexpr double kRefused = -200.0;

 private:
  // report: logs a block the library refused since the last reading.
  void report();

  int32_t mode_;
  bool addFailed_ = false;
  ebur128_state* st_ = nullptr;
};
