#pragma once
// Stand-in: CoreBusx, owned by the processor blocks; declared here because
// kernel slots, FIR inserts and control links read it.
//
// CoreBusx: the bus exchange slots shared by the engine's instances. Each
// slot holds a block of multichannel samples written by one stage of a
// program, the reference position written with them, an active flag and its
// own lock; kernel rows read slots to combine them with their kernels. Control
// links exchange single values through a slot's one-sample buffer, made from
// the table's pool on the first write.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"

class CoreBusx {
 public:
  // Slot: one exchange slot. `count` samples per channel are held, the first
  // of them at `woff` (the write offset) in each channel buffer.
  struct Slot {
    uint8_t written = 0;  // a value has been written into `buf`
    uint8_t active = 0;
    int32_t refpos = 0;
    CoreSema lock;
    std::vector<std::vector<double>> chans;
    int32_t woff = 0;
    int32_t count = 0;
    CoreHndl<CoreAbuf> buf;  // value buffer of the control links; empty until first written
  };

  // CoreBusx: `slots` empty, inactive slots whose buffers come from `pool`
  // (a pool of the table's own when none is given).
  explicit CoreBusx(uint16_t slots = 0, CoreHndl<CorePool> pool = CoreHndl<CorePool>(new CorePool()))
      : count_(slots), slots_(slots), pool_(pool) {}
  CoreBusx(const CoreBusx&) = delete;
  CoreBusx& operator=(const CoreBusx&) = delete;

  uint16_t count() const noexcept { return count_; }
  // align: slot reference positions are added to the kernel offset.
  uint8_t align = 0;
  Slot& slot(int32_t i) noexcept { return slots_[static_cast<size_t>(i)]; }
  // pool: the memory pool the slots' buffers come from.
  const CoreHndl<CorePool>& pool() const noexcept { return pool_; }
  // has: slot i exists (0 <= i < count()).
  bool has(int32_t i) const noexcept { return i >= 0 && i < count_; }

  // clear: under slot i's lock, clears its flags and fills every channel of
  // its buffers with zeros. An index outside the table (negative ones
  // included) does nothing.
  void clear(int16_t i) noexcept {
    if (!has(i)) return;
    Slot& s = slot(i);
    CoreLock guard(s.lock);
    s.written = 0;
    s.active = 0;
    if (s.buf.valid()) {
      for (int16_t c = 0; c < s.buf->channels(); ++c) std::fill_n(s.buf->chanl(c), s.buf->samples(), 0.0);
    }
    for (std::vector<double>& ch : s.chans) std::fill(ch.begin(), ch.end(), 0.0);
  }

  // write: stores n samples per channel into slot i (set-up side; takes the
  // slot's lock) with its reference position, and marks it active.
  void write(int32_t i, const std::vector<std::vector<double>>& chans, int32_t refpos) {
    Slot& s = slot(i);
    s.lock.acqre();
    s.chans = chans;
    s.woff = 0;
    s.count = chans.empty() ? 0 : static_cast<int32_t>(chans[0].size());
    s.refpos = refpos;
    s.active = 1;
    s.lock.relse();
  }

  // write: under slot i's lock stores n samples of a node's output pair,
  // each scaled by `gain`: `left` into channel c, or, when c has its top bit
  // set (0x8000), `left` into channel 0 and `right` into channel 1. The
  // sign reference `k` is kept; `follow` is accepted. An index outside the
  // table, a channel outside the pair or no samples change nothing.
  void write(int16_t i, int16_t c, const double* left, const double* right, int32_t n, int32_t k,
             double gain, uint8_t follow) {
    (void)follow;
    const bool both = (static_cast<uint16_t>(c) & 0x8000u) != 0;
    if (!has(i) || n <= 0 || left == nullptr || (both && right == nullptr) || (!both && (c < 0 || c > 1))) return;
    Slot& s = slot(i);
    CoreLock guard(s.lock);
    if (s.chans.size() < 2) s.chans.resize(2);
    auto put = [&](std::vector<double>& ch, const double* src) {
      if (ch.size() < static_cast<size_t>(n)) ch.resize(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) ch[static_cast<size_t>(j)] = src[j] * gain;
    };
    if (both) {
      put(s.chans[0], left);
      put(s.chans[1], right);
    } else {
      put(s.chans[static_cast<size_t>(c)], left);
    }
    s.woff = 0;
    s.count = n;
    s.refpos = k;
    s.written = 1;
    s.active = 1;
  }

  // read_: copies up to n samples of channel c of slot i, from the slot's
  // write offset, into dst shifted by `offset` (a negative offset skips
  // samples), zero-filling dst before and after up to `total` samples. False,
  // with nothing written, when the slot holds no samples of that channel. The
  // caller holds the slot's lock.
  bool read_(int32_t i, int32_t c, int32_t offset, int32_t n, int32_t total, double* dst) const {
    if (i < 0 || i >= count_ || dst == nullptr || total < 0) return false;
    const Slot& s = slots_[static_cast<size_t>(i)];
    if (s.count < 1 || c < 0 || c >= static_cast<int32_t>(s.chans.size())) return false;
    std::fill(dst, dst + total, 0.0);
    const std::vector<double>& src = s.chans[static_cast<size_t>(c)];
    const int32_t avail = std::min<int32_t>(s.count, static_cast<int32_t>(src.size()) - s.woff);
    const int32_t m = std::min(n, avail);
    for (int32_t k = 0; k < m; ++k) {
      const int64_t d = static_cast<int64_t>(k) + offset;
      if (d >= 0 && d < total) dst[d] = src[static_cast<size_t>(s.woff + k)];
    }
    return true;
  }

 private:
  uint16_t count_;
  std::vector<Slot> slots_;
  CoreHndl<CorePool> pool_;
};
