#pragma once
// CoreAbuf: multichannel block of double samples. Every channel is one
// zero-filled block of the buffer's pool, so all audio memory of an engine
// instance counts against that pool's statistics and limit. A plain container:
// no locking and no per-sample checks; its users guarantee the sizes (channel
// indexes below the channel count, counts plus offsets inside the blocks).
// Usually shared through CoreHndl<CoreAbuf>; the last release gives every
// block back.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreAbuf {
 public:
  // CoreAbuf: an empty buffer: no channels, 0 samples, an empty pool handle.
  CoreAbuf() = default;
  // CoreAbuf: a buffer of `channels` zero-filled channels of `samples`
  // doubles from `pool` (resze). Throws CoreAnsx when the pool has no memory.
  CoreAbuf(CoreHndl<CorePool> pool, int32_t samples, int16_t channels);
  // ~CoreAbuf: gives every channel block back to the pool.
  ~CoreAbuf();
  CoreAbuf(const CoreAbuf&) = delete;
  CoreAbuf& operator=(const CoreAbuf&) = delete;

  // resze: resize: gives back every block, binds the buffer to `pool` and
  // takes `channels` zero-filled blocks of `samples` doubles. The old content
  // is never kept. Negative counts are taken as 0. When the pool fails
  // part-way the blocks already taken go back and the buffer is left empty
  // (0 channels, 0 samples) before CoreAnsx leaves, so no channel is ever null.
  void resze(CoreHndl<CorePool> pool, int32_t samples, int16_t channels);

  // chanl: channel: the samples of channel `c`; null when c is not below
  // the channel count (or negative).
  double* chanl(int16_t c) const noexcept {
    return c >= 0 && c < channels_ ? *chans_.at(static_cast<uint32_t>(c)) : nullptr;
  }

  // copyn: copy n: for every channel, the first min(n, own, other's samples)
  // samples of the other buffer's same channel.
  void copyn(int32_t n, const CoreAbuf& other) noexcept;
  // copy_: copy: copyn with every sample the two buffers share.
  void copy_(const CoreAbuf& other) noexcept;
  // shift: moves every channel by n places, towards the end for n > 0 (the
  // first n samples become 0), towards the start for n < 0 (the last |n|
  // become 0); |n| at or above the sample count clears the channel.
  void shift(int32_t n) noexcept;
  // mulvc: multiply by vector: sample[offset + k] *= gain[k], k < count.
  void mulvc(const double* gain, int32_t count, int32_t offset) noexcept;
  // frflt: from float: sample[k] = source[c][offset + k], k < count.
  void frflt(float* const* source, int32_t count, int32_t offset) noexcept;
  // toflt: to float: target[c][offset + k] = (float) sample[k], k < count.
  void toflt(float* const* target, int32_t count, int32_t offset) const noexcept;

  int32_t samples() const noexcept { return samples_; }
  int16_t channels() const noexcept { return channels_; }
  const CoreHndl<CorePool>& pool() const noexcept { return pool_; }

 private:
  // relall: gives every block back to the pool and empties the table.
  void relall() noexcept;

  CoreVect<double*> chans_;
  int32_t samples_ = 0;
  int16_t channels_ = 0;
  CoreHndl<CorePool> pool_;
};

// abufcpyf: capture floats: makes `target` hold at least `count` samples and
// `m` channels (a resize on its own pool, contents lost, when it holds fewer),
// then fills channels 0 .. n - 1 with `count` samples of `source`. n is cut to
// the target's channel count.
void abufcpyf(int16_t m, float* const* source, int32_t count, int16_t n, CoreAbuf& target);
// abufcpyd: capture doubles: the same for double source arrays.
void abufcpyd(int16_t m, double* const* source, int32_t count, int16_t n, CoreAbuf& target);
