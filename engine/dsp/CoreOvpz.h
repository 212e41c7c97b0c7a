#pragma once
// CoreOvpz: one polyphase stage of the oversampling wrapper: the prototype
// low-pass split into one phase filter per oversampling step, each run as a
// direct convolution (a mirrored ring per phase) or on its own Core7 engine.
// CoreOvpf is its base (only the virtual destructor).
#include <cstdint>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreOvpf {
 public:
  CoreOvpf() = default;
  virtual ~CoreOvpf() = default;
  CoreOvpf(const CoreOvpf&) = delete;
  CoreOvpf& operator=(const CoreOvpf&) = delete;
};

class CoreOvpz : public CoreOvpf {
 public:
  explicit CoreOvpz(CoreHndl<CorePool> pool) : poolh_(pool), pool_(pool.get()) {}

  // split: phase length = prototype length / phases; phase l gets the taps
  // prototype[k x phases + l]; direct rings zeroed.
  void split(int32_t length, const double* prototype, int32_t phases);
  // engines: puts every phase on its own engine (see CoreOvsm::stage);
  // answers the engines' internal block (0 with zero latency).
  int32_t engines(int32_t phaseBlock, int32_t maxbuffer, int32_t growth, bool buffered);
  // rsize: sizes the block-mode phase buffers to `block` samples.
  void rsize(int32_t block);
  // filter: one sample through phase l.
  double filter(int32_t l, double x) noexcept;
  // filtb: n samples through phase l, from in into the phase's output buffer.
  void filtb(int32_t l, const double* in, int32_t n) noexcept;

  double* pin(int32_t l) const noexcept { return pin_.at(static_cast<uint32_t>(l))->view(); }
  double* pout(int32_t l) const noexcept { return pout_.at(static_cast<uint32_t>(l))->view(); }
  int32_t phases() const noexcept { return phases_; }
  int32_t phaseLength() const noexcept { return L_; }
  bool usesEngines() const noexcept { return usesEngines_ != 0; }

 private:
  CoreHndl<CorePool> poolh_;
  CorePool* pool_;
  CoreSbufs acc_;
  CoreSbufs kern_;
  int32_t wrapStart_ = 0;
  int32_t wrapLimit_ = 0;
  std::vector<int32_t> pos_;
  int32_t protoLen_ = 0;
  int32_t L_ = 0;
  int32_t phases_ = 0;
  uint8_t usesEngines_ = 0;
  CoreSbufs pin_;
  CoreSbufs pout_;
  std::vector<CoreHndl<Core7>> eng_;
};
