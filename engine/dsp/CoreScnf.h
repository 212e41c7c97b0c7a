#pragma once
// CoreScnf: one-channel convolver for long kernels on the partitioned
// engine Core7 (one row, no threads, no bus). With zero latency any call
// length works (calls longer than the block run in block-sized pieces);
// without it every call must be whole blocks of the block length (the block
// a power of two), and a call that is not is refused: its n output samples
// are zeroed (or left alone when adding) and nothing beyond n is touched.
// In a power chain a convolver with a source multiplies its input by the
// source's prepared input (whatever its order); without a source it raises
// the input to the power order + 1.
#include <cstdint>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreScnf : public CoreScnv {
 public:
  // CoreScnf: kernel length, block length a, engine maxbuffer and growth
  // cap (hint 3), zero-latency flag.
  CoreScnf(CoreHndl<CorePool> pool, int32_t kernelLength, int32_t a, int32_t maxbuffer, int32_t growth,
           bool zeroLatency);
  ~CoreScnf() override = default;

  void setkn(const double* kernel, int32_t row) override;
  void procm(const double* in, int32_t n) override;
  void procs(double* out, int32_t n) override;
  void procd(const double* in, double* out, int32_t n, int32_t row) override;
  void setch(int32_t order, CoreScnv* source, bool direct) override;
  // ltncy: the kernel length given at construction.
  int32_t ltncy() const override { return klen_; }
  void setmd(int32_t mode, CoreScnv* other) override;
  void clear() override;

  int32_t blockLength() const noexcept { return block_; }
  bool loaded() const noexcept { return loaded_ != 0; }
  bool usable() const noexcept { return ok_; }
  Core7* engine() const noexcept { return engine_.get(); }
  const double* staging() const noexcept { return staging_.dbl(); }
  // refusals: calls refused for their length.
  int32_t refusals() const noexcept { return refusals_; }

 private:
  // span: the samples one power-chain call handles, or -1 when refused.
  int32_t span(int32_t n) noexcept;

  CoreHndl<CorePool> poolh_;  // declared first: the engine's buffers go back before the pool
  CorePool* pool_;
  CoreHndl<Core7> engine_;
  int32_t block_;
  CorePbuf staging_;
  CorePbuf own_;
  int32_t klen_;
  uint8_t loaded_ = 0;
  uint8_t zl_;
  bool ok_ = true;
  int32_t refusals_ = 0;
};
