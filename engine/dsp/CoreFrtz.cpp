/*
 * Adds the output share of the first S kernel samples for input that does not come as whole
 * aligned partitions. ldtim stores the kernel twice in the lane's slot: one block for the FFT
 * path, one read as time samples by drain. procs cuts the input into pieces of at most S and sends
 * each through the direct ring or through an FFT product added to the overlap buffer. Both stores
 * hold tails of earlier pieces, so every piece reads both, whichever path it took.
 */
#include "engine/dsp/CoreFrtz.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/Core7.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

CoreFrtz::CoreFrtz(CorePool* pool, int32_t S, Core7* linked, int32_t /*slotsPerRow*/, int32_t rows)
    : CoreFrts(pool, S, 'Z'), plan_(new CoreFftp(pool)) {
  plan_->init_(2 * S);
  CoreHndl<CoreFrts> twin = linked != nullptr ? Core7::fndsg(linked, name()) : CoreHndl<CoreFrts>();
  const bool shared = twin.valid() && twin->bank().valid() && static_cast<int32_t>(twin->bank()->rows()) >= rows;
  if (shared)
    bank_ = twin->bank();
  else
    bank_ = CoreHndl<CoreKbnk>(new CoreKbnk(pool, static_cast<uint32_t>(rows), 2, 0, 1, S, true, plan_));
  input_ = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan_));
  product_ = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan_));
  work_.resze(pool, 2 * S);
  for (int32_t r = 0; r < rows; ++r) {
    auto ln = std::make_unique<Lane>();
    CoreKrow& kr = bank_->row(r);
    if (!shared) kr.slctw();
    ln->slot = kr.cur();
    // One lasting use is counted by the head that builds the bank; a sharing head finds the slot
    // already counted.
    if (!shared && ln->slot != nullptr) {
      ++ln->slot->uses;
      kr.fresh = 0;
    }
    ln->olap = std::make_unique<CoreOlap>(pool, S);
    ln->dacc.resze(pool, 3 * S);
    ln->pos = S;
    lanes_.push_back(std::move(ln));
  }
}

void CoreFrtz::ldtim(int32_t row, const double* kernel, int32_t length) {
  if (row < 0 || row >= static_cast<int32_t>(lanes_.size())) return;
  CoreKprt* slot = lanes_[static_cast<size_t>(row)]->slot;
  if (slot == nullptr) return;
  // A null kernel or a length of zero or less gives n <= 0 and clears both blocks; samples past S
  // are ignored.
  const int32_t n = kernel != nullptr ? std::min(S_, length) : 0;
  for (CoreSblk* blk : {slot->part(0), slot->second(0)}) {
    if (n > 0) {
      blk->load_(kernel, n);
    } else {
      blk->clear();
      blk->load_(nullptr, 0);
    }
  }
}

void CoreFrtz::drain(Lane& ln, double* out, int32_t take, const double* in) noexcept {
  double* acc = ln.dacc.view();
  const double* d = ln.slot->second(0)->values();
  for (int32_t i = 0; i < take; ++i) {
    if (in != nullptr) asmbridge_cnvm4(S_, ln.pos, in + i, d, acc);
    out[i] += acc[ln.pos];
    acc[ln.pos] = 0.0;
    // Clears the spent position in both halves of the mirror. With S = 64, pos runs 64 to 127, so
    // pos + S ends at 191, the last element of the 3S ring.
    acc[ln.pos + S_] = 0.0;
    ln.pos = ln.pos + 1 >= 2 * S_ ? S_ : ln.pos + 1;
  }
}

void CoreFrtz::procs(int32_t row, const double* in, double* out, int32_t n, int32_t /*mode*/) {
  if (row < 0 || row >= static_cast<int32_t>(lanes_.size()) || n < 1) return;
  Lane& ln = *lanes_[static_cast<size_t>(row)];
  if (ln.slot == nullptr) return;
  const int32_t N = 2 * S_;
  int32_t remaining = n;
  int32_t taken = 0;
  while (remaining > 0) {
    const int32_t g = ln.fill;
    // Stops at the partition boundary only if a whole partition follows. With S = 64 and g = 16,
    // 112 remaining samples give 48, then an aligned 64; 100 remaining give 64 straight across the
    // boundary, leaving fill at 16 again.
    const int32_t take = (g > 0 && remaining >= 2 * S_ - g) ? S_ - g : std::min(S_, remaining);
    ln.olap->shift(ln.out);
    bool direct = false;
    if (g > 0 || take < S_) {
      if (take > kDirectMax) {
        CoreSblk* in1 = input_.get();
        CoreSblk* pr = product_.get();
        CoreSblk* h = ln.slot->part(0);
        pr->clear();
        in1->load_(in + taken, take);
        in1->xfrm_();
        h->xfrm_();
        pr->setTouched();
        // A piece of at most S convolved with S kernel samples spans at most 2S - 1, so the
        // product does not wrap around in N.
        ampf_(in1->values(), h->values(), work_.view(), N);
        aafi_(work_.view(), pr->values(), N);
        plan_->inv(pr->values());
        aafi_(pr->values(), ln.olap->data() + ln.out, N);
      } else {
        direct = true;
      }
      ln.fill = (g + take) % S_;
    }
    aafi_(ln.olap->data() + ln.out, out + taken, take);
    ln.out += take;
    drain(ln, out + taken, take, direct ? in + taken : nullptr);
    taken += take;
    remaining -= take;
  }
}

void CoreFrtz::reset(bool clear) {
  for (auto& ln : lanes_) {
    std::fill(ln->dacc.view(), ln->dacc.view() + 3 * S_, 0.0);
    ln->olap->clear();
  }
  input_->clear();
  product_->clear();
  // A shared bank is cleared for the linked engine's head as well.
  if (clear) bank_->clear();
}
