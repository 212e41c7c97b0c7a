#pragma once
// CoreOvsm: oversampling wrapper. Runs a per-block callback of its owner at
// `factor` times the base rate: every channel is upsampled with a polyphase
// interpolation filter, a copy of the upsampled signal is kept, the callback
// works on the upsampled block in place, its result is optionally mixed with
// the copy, and the channels are downsampled back with a polyphase
// decimation filter. Up gain 2, down gain 1 / (factor / 2) (integer
// division). With the no-output flag the wrapper is an analysis tap and
// writes nothing back. Blocks whose upsampled length exceeds the 16384-sample
// buffers are processed in sub-blocks.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreOvpz.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreOvsm {
 public:
  // Callback: (context, upsampled channel pointers, upsampled sample count).
  using Callback = int32_t (*)(void* context, double** chans, int32_t n);
  // kBuffer: samples of each upsampled buffer.
  static constexpr int32_t kBuffer = 16384;

  explicit CoreOvsm(CoreHndl<CorePool> pool);
  CoreOvsm(const CoreOvsm&) = delete;
  CoreOvsm& operator=(const CoreOvsm&) = delete;

  // setup: stores the settings and builds the channel entries.
  void setup(int32_t inputs, int32_t owner1, int32_t owner2, int32_t factor, Callback cb, void* context,
             int32_t phaseBlock, int32_t maxbuffer, int32_t growth, bool singlePhase, bool buffered,
             bool noOutput, int32_t outputs, int32_t minimum);
  // prepr: prepares every stage from the prototype; answers the latency at
  // the base rate.
  int32_t prepr(int32_t length, const double* prototype);
  // stage: prepares one stage; answers its latency.
  int32_t stage(CoreOvpz& st, int32_t length, const double* prototype, int32_t phases, int32_t phaseBlock,
                int32_t maxbuffer, int32_t growth, bool buffered);
  // rsize: switches phases to block mode with blocks of up to `block`.
  void rsize(int32_t block);
  // procs: one block of n base-rate samples per channel.
  int32_t procs(double** chans, int32_t n);

  double mix = 1.0;
  int32_t latency() const noexcept { return latency_; }
  int32_t factor() const noexcept { return factor_; }
  double upGain() const noexcept { return upGain_; }
  double downGain() const noexcept { return downGain_; }
  bool blockMode() const noexcept { return blockMode_ != 0; }

 private:
  struct Chan {
    double downAcc = 0.0;
    int32_t downPhase = 0;
    CorePbuf dry;
    CorePbuf wet;
    CoreHndl<CoreOvpz> up;
    CoreHndl<CoreOvpz> down;
  };
  int32_t block(double** chans, int32_t n);
  void upsmp(Chan& c, const double* in, double* out, int32_t n);
  void dnsmp(Chan& c, const double* in, double* out, int32_t n);

  CoreHndl<CorePool> pool_;
  uint8_t single_ = 0;
  uint8_t buffered_ = 0;
  uint8_t noOutput_ = 0;
  uint8_t blockMode_ = 0;
  int32_t channels_ = 0;
  int32_t outputs_ = 0;
  int32_t owner1_ = 0;
  int32_t owner2_ = 0;
  int32_t factor_ = 1;
  int32_t latency_ = 0;
  int32_t phaseBlock_ = 0;
  int32_t maxbuffer_ = 0;
  int32_t growth_ = 0;
  int32_t block_ = 0;
  Callback cb_ = nullptr;
  void* context_ = nullptr;
  double upGain_ = 2.0;
  double downGain_ = 0.0;
  std::vector<std::unique_ptr<Chan>> chans_;
  std::vector<double*> dry_;
  std::vector<double*> wet_;
  std::vector<double*> subs_;  // channel pointers of one sub-block
};
