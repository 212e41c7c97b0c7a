/*
 * Moves blocks of samples into and out of the shared slots. A writer fills a slot's buffer and
 * records the block's length, reference position and flags under the slot's lock. Readers take
 * that lock themselves before calling read_, which only copies. The audio-path write gives up when
 * the lock is taken, whereas reserve, the set-up write and clear wait for it.
 */
#include "engine/dsp/CoreBusx.h"

#include <algorithm>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"

void CoreBusx::write(int16_t s, int16_t c, const double* p, const double* q, int32_t n, int32_t k, double g,
                     uint8_t f) {
  if (!has(s) || n <= 0 || p == nullptr) return;
  // kBoth is negative as an int16_t, so the cast lets bit 15 be tested directly; the lower bits
  // are then ignored.
  const bool both = (static_cast<uint16_t>(c) & 0x8000u) != 0;
  if (both ? q == nullptr : (c != 0 && c != 1)) return;
  Slot& b = slot(s);
  if (!b.lock.tryac()) {
    skipped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  CoreLock guard(&b.lock, 0, CoreLock::adopted);
  b.frames = n;
  b.signref = k;
  // Provisional for a single-channel write, which lowers it again below unless both channel flags
  // are up.
  b.ready = 1;
  bool fresh = false;
  if (!b.buf.valid() || b.buf->samples() < n || b.buf->channels() < 2) {
    b.buf = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, n, 2));
    fresh = true;
  }
  const int32_t len = b.buf->samples();
  // The reference sample must lie inside the block.
  if (f && k > 0 && k < n && p[k] < 0.0 && g > 0.0) g = -g;
  if (both) {
    cpygain(len, n, b.buf->chanl(1), q, g);
    cpygain(len, n, b.buf->chanl(0), p, g);
  } else {
    if (fresh) {
      b.chan0 = 0;
      b.chan1 = 0;
    }
    (c == 0 ? b.chan0 : b.chan1) = 1;
    // After a clear, writing channel 0 leaves ready at 0 and writing channel 1 then raises it. The
    // channel flags stay up, so later single writes keep the slot ready.
    b.ready = static_cast<uint8_t>(b.ready && b.chan0 && b.chan1);
    cpygain(len, n, b.buf->chanl(c), p, g);
  }
  b.roff = 0;
}

void CoreBusx::reserve(int16_t s, int32_t n, int16_t channels) {
  if (!has(s) || n <= 0 || channels <= 0) return;
  Slot& b = slot(s);
  CoreLock guard(b.lock);
  if (b.buf.valid() && b.buf->samples() >= n && b.buf->channels() >= channels) return;
  b.buf = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, n, channels));
  b.ready = 0;
  b.chan0 = 0;
  b.chan1 = 0;
}

void CoreBusx::write(int32_t i, const std::vector<std::vector<double>>& chans, int32_t refpos) {
  if (!has(i)) return;
  size_t len = 0;
  for (const std::vector<double>& ch : chans) len = std::max(len, ch.size());
  const int16_t nch = static_cast<int16_t>(std::clamp<size_t>(chans.size(), 1, 0x7fff));
  // Built and filled before the lock is taken, so the slot is held only for the swap.
  CoreHndl<CoreAbuf> buf(new CoreAbuf(pool_, static_cast<int32_t>(len), nch));
  for (size_t c = 0; c < chans.size() && c < static_cast<size_t>(nch); ++c) {
    std::copy(chans[c].begin(), chans[c].end(), buf->chanl(static_cast<int16_t>(c)));
  }
  Slot& b = slot(i);
  CoreLock guard(b.lock);
  b.buf = buf;
  // Taken from the first channel, not the longest: channels of 3 and 5 samples give a 5-sample
  // buffer and 3 frames.
  b.frames = chans.empty() ? 0 : static_cast<int32_t>(chans[0].size());
  b.signref = refpos;
  b.roff = 0;
  b.chan0 = 1;
  b.chan1 = 1;
  b.ready = 1;
}

bool CoreBusx::read_(int32_t s, int32_t c, int32_t n, int32_t m, double* d) const noexcept {
  if (!has(s)) return false;
  return read_(s, c, slot(s).roff, n, m, d);
}

bool CoreBusx::read_(int32_t s, int32_t c, int32_t offset, int32_t n, int32_t m, double* d) const noexcept {
  if (!has(s) || d == nullptr) return false;
  const Slot& b = slot(s);
  if (!b.buf.valid() || b.buf->samples() < 1 || c < 0 || c >= b.buf->channels()) return false;
  // 64-bit arithmetic keeps at - offset from overflowing for extreme offsets.
  const int64_t len = b.buf->samples();
  const int64_t dlen = std::max<int64_t>(m, 0);
  const int64_t at = std::max<int64_t>(offset, 0);     // first destination sample written
  const int64_t from = at - offset;                     // first buffer sample read
  const int64_t head = std::min(at, dlen);              // zeroed before the copy
  // With offset 2, n 5, m 8 and 10 buffered samples, cnt is min(3, 10, 6) = 3: d[0..1] are zeroed,
  // d[2..4] take samples 0 to 2, and d[5..7] are zeroed.
  const int64_t cnt = std::max<int64_t>(0, std::min({static_cast<int64_t>(n) - at, len - from, dlen - at}));
  const double* src = b.buf->chanl(static_cast<int16_t>(c));
  std::fill(d, d + head, 0.0);
  if (cnt > 0) std::copy(src + from, src + from + cnt, d + head);
  std::fill(d + head + cnt, d + dlen, 0.0);
  return true;
}

void CoreBusx::clear(int16_t s) noexcept {
  if (!has(s)) return;
  Slot& b = slot(s);
  CoreLock guard(b.lock);
  b.ready = 0;
  b.chan0 = 0;
  b.chan1 = 0;
  if (b.buf.valid()) {
    for (int16_t c = 0; c < b.buf->channels(); ++c) std::fill_n(b.buf->chanl(c), b.buf->samples(), 0.0);
  }
}
