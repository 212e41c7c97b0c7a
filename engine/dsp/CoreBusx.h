#pragma once
// CoreBusx: the bus exchange: a fixed table of stereo slots (CoreBslt) through
// which the parts of a running program pass audio and control signals to each
// other within a block. Kernel nodes write their output pairs into slots;
// convolution stages, filters and control links read them as extra inputs.
// Each slot has its own lock; writers, readers and clears meet only under it.
// The table's shape never changes after construction. Declared with the DSP
// because kernel slots, FIR inserts and control links read it.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreBslt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreBusx {
 public:
  static constexpr uint16_t kSlots = 32;  // the engine's table size
  static constexpr int16_t kBoth = static_cast<int16_t>(0x8000);  // channel code: write both channels

  using Slot = CoreBslt;

  // CoreBusx: `slots` empty slots whose buffers come from `pool` (a pool of
  // the table's own when none is given).
  explicit CoreBusx(uint16_t slots = 0, CoreHndl<CorePool> pool = CoreHndl<CorePool>(new CorePool()))
      : count_(slots), slots_(slots), pool_(pool) {}
  CoreBusx(const CoreBusx&) = delete;
  CoreBusx& operator=(const CoreBusx&) = delete;

  uint16_t count() const noexcept { return count_; }
  // align: slot reference positions are added to the kernel offset.
  uint8_t align = 0;
  // slot: slot i; the caller keeps i inside the table (see has).
  Slot& slot(int32_t i) noexcept { return slots_[static_cast<size_t>(i)]; }
  const Slot& slot(int32_t i) const noexcept { return slots_[static_cast<size_t>(i)]; }
  // pool: the memory pool the slots' buffers come from.
  const CoreHndl<CorePool>& pool() const noexcept { return pool_; }
  // has: slot i exists (0 <= i < count()).
  bool has(int32_t i) const noexcept { return i >= 0 && i < count_; }

  // write: under slot s's lock, writes n frames into the slot with gain g and
  // reference position k. Channel code kBoth (top bit set) writes p into
  // channel 0 and q into channel 1 and leaves the slot ready; channel code 0
  // or 1 writes p into that channel, and the slot is ready once both channels
  // were written since its buffer was made (a write that grows the buffer
  // starts over) or since its last clear. With f set and 0 < k < n, a negative
  // p[k] under a positive gain inverts the gain (sign following). The read
  // offset returns to 0. A slot outside the table, n <= 0, another channel
  // code or a missing source ignores the call. Runs on the audio path: the
  // slot's lock is tried once, and a slot held by another thread keeps what
  // it holds (its readers see the last block written) and the write is
  // counted in `skipped`. Allocates only when the slot's buffer must grow,
  // which a writer's `reserve` at load time leaves for writes longer than
  // it announced.
  void write(int16_t s, int16_t c, const double* p, const double* q, int32_t n, int32_t k, double g, uint8_t f);

  // reserve: at load time, off the audio path: grows slot s's buffer to
  // hold n frames of `channels` channels (a grown buffer starts over, as a
  // write that grows it does); a buffer already that large is kept. Waits
  // for the slot's lock; a slot outside the table, n <= 0 or channels <= 0
  // does nothing. Throws CoreAnsx when the pool has no memory.
  void reserve(int16_t s, int32_t n, int16_t channels = 2);

  // skipped: audio-path writes left out because the slot's lock was held.
  int64_t skipped() const noexcept { return skipped_.load(std::memory_order_relaxed); }

  // write: set-up form: stores the given channels (each zero-padded to the
  // longest) into slot i as one block with reference position `refpos`, and
  // marks the slot ready. Ignored for a slot outside the table.
  void write(int32_t i, const std::vector<std::vector<double>>& chans, int32_t refpos);

  // read_: copies channel c of slot s into d (length m), shifted by the
  // slot's read offset: a positive offset o places the first sample at d[o]
  // and zeroes d[0 .. o-1]; a negative one skips |o| samples. At most n
  // samples of d are covered; what lies after the copied part, up to m, is
  // zeroed. Nothing is copied beyond d's length or the buffer's end. False,
  // with d untouched, for a slot outside the table, a slot without samples or
  // a channel it does not hold. The caller holds the slot's lock.
  bool read_(int32_t s, int32_t c, int32_t n, int32_t m, double* d) const noexcept;
  // read_: the same with an explicit read offset instead of the slot's.
  bool read_(int32_t s, int32_t c, int32_t offset, int32_t n, int32_t m, double* d) const noexcept;

  // clear: under slot s's lock, clears its flags and zeroes every channel of
  // its buffer (which it keeps). A slot outside the table does nothing.
  void clear(int16_t s) noexcept;

 private:
  uint16_t count_;
  std::vector<Slot> slots_;
  CoreHndl<CorePool> pool_;
  std::atomic<int64_t> skipped_{0};
};
