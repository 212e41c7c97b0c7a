/*
 * Convolves one channel by passing its input through a one-block staging buffer to the partitioned
 * engine. procd does a whole call by itself; in a power chain procm fills the staging buffer and
 * procs then convolves it, after the procm of any source it reads. procd overwrites the same
 * buffer, so it must not run between the two. Until setkn has run, these calls return without
 * writing.
 */
#include "engine/dsp/CoreScnf.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

CoreScnf::CoreScnf(CoreHndl<CorePool> pool, int32_t kernelLength, int32_t a, int32_t maxbuffer, int32_t growth,
                   bool zeroLatency)
    : poolh_(pool),
      pool_(pool.get()),
      engine_(new Core7(pool.get(), 0, nullptr, nullptr, nullptr)),
      block_(a < 1 ? 1 : a),
      klen_(kernelLength),
      zl_(zeroLatency ? 1 : 0) {
  engine_->rows_(kernelLength, nullptr, -1, -1, 0, 1, 0, -1);
  Core7::Options o;
  o.blockBuffer = zeroLatency ? a : -1;
  o.dspBuffer = a;
  o.zeroLatency = zeroLatency;
  o.maxBuffer = maxbuffer;
  o.growth = Core7::Growth::withinKernel;
  o.growthCap = growth;
  o.fixed = true;
  ok_ = engine_->confg(o);
  if (!zeroLatency && Core7::rndp2(a) != a) {
    // Whole partitions of the head must arrive in one call without the
    // direct head; a block that is not a power of two never does.
    logmsg(CoreStrg("CoreScnf block is not a power of two: ") + CoreStrg(a), 0, 1);
    ok_ = false;
  }
  staging_.allcz(pool, block_, CoreStrg("SCNF"));
}

void CoreScnf::setkn(const double* kernel, int32_t row) {
  engine_->setkn(kernel, row, false);
  loaded_ = 1;
}

void CoreScnf::procd(const double* in, double* out, int32_t n, int32_t row) {
  if (!loaded_ || in == nullptr || out == nullptr || n < 1) return;
  // With a block of 256 and no zero latency, 600 samples leave a remainder of 88 and are refused;
  // with zero latency they run as 256, 256 and 88.
  if (!ok_ || (!zl_ && n % block_ != 0)) {
    ++refusals_;
    std::fill(out, out + n, 0.0);
    return;
  }
  double* st = staging_.dbl();
  for (int32_t at = 0; at < n; at += block_) {
    const int32_t m = std::min(block_, n - at);
    std::memcpy(st, in + at, sizeof(double) * static_cast<size_t>(m));
    engine_->procs(st, out + at, m, row);
  }
}

int32_t CoreScnf::span(int32_t n) noexcept {
  // Without zero latency a call handles exactly one block even when n is larger: for a block of
  // 256, n = 600 gives 256 and n = 100 is refused.
  const int32_t m = zl_ ? n : block_;
  if (!ok_ || m < 1 || m > block_ || m > n) {
    ++refusals_;
    return -1;
  }
  return m;
}

void CoreScnf::procm(const double* in, int32_t n) {
  if (!loaded_ || in == nullptr) return;
  const int32_t m = span(n);
  if (m < 0) return;
  double* st = staging_.dbl();
  std::memcpy(st, in, sizeof(double) * static_cast<size_t>(m));
  // With a source the input is multiplied by the source's prepared input
  // (x^k from a chain member holding x^(k-1)); without one, order times by x.
  if (source_ != nullptr) {
    const double* src = static_cast<CoreScnf*>(source_)->staging();
    for (int32_t i = 0; i < m; ++i) st[i] *= src[i];
  } else {
    for (int32_t k = 0; k < order_; ++k)
      for (int32_t i = 0; i < m; ++i) st[i] *= in[i];
  }
}

void CoreScnf::procs(double* out, int32_t n) {
  if (!loaded_ || out == nullptr) return;
  const int32_t m = span(n);
  if (m < 0) {
    if (direct_ && n > 0) std::fill(out, out + n, 0.0);
    return;
  }
  if (direct_) {
    engine_->procs(staging_.dbl(), out, m, 0);
  } else {
    // own_ is allocated only by setch with direct false; the engine's result waits there to be
    // added to out.
    engine_->procs(staging_.dbl(), own_.dbl(), m, 0);
    aafi_(own_.dbl(), out, m);
  }
}

void CoreScnf::setch(int32_t order, CoreScnv* source, bool direct) {
  auto* src = dynamic_cast<CoreScnf*>(source);
  // procm reads up to a full block of its own length from the source's staging buffer, so a source
  // with a shorter block is dropped and the input is raised to its power directly.
  if (src != nullptr && src->blockLength() < block_) src = nullptr;
  CoreScnv::setch(order, src, direct);
  if (!direct) own_.allcz(poolh_, block_, CoreStrg("SCNF"));
}

void CoreScnf::setmd(int32_t mode, CoreScnv* other) {
  mode_ = mode;
  auto* o = dynamic_cast<CoreScnf*>(other);
  engine_->setmd(mode, o != nullptr ? o->engine() : nullptr);
}

void CoreScnf::clear() {
  // The walk ends at the first index without a valid segment.
  for (int32_t i = 0;; ++i) {
    CoreHndl<CoreFrts> s = engine_->segat(i);
    if (!s.valid()) break;
    s->reset(false);
  }
}
