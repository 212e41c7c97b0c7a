/*
 * Carries a kernel from setkn to the segments, either on the caller's thread or through the
 * worker. In the first case prpkn and ldall run at once; in the second setkn leaves the raw kernel
 * in work B and raises pending_, run prepares it under the row lock, and deliver loads it under
 * the processing lock. jobReady_ marks the point between those two halves. What cannot be taken is
 * kept by queue, so retry has to be called between blocks for it to arrive.
 */
#include "engine/dsp/CoreFrti.h"

#include <algorithm>
#include <cstring>

#include "engine/documents/CoreWavw.h"
#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

CoreFrti::CoreFrti(CorePool* pool, int16_t id, CoreBusx* bus, CoreSlot* options, CoreSema* lock,
                   int32_t kernelLength, int32_t rowIndex, int16_t firstSlot, int16_t lastSlot,
                   int16_t lastSpectral, int32_t rowThreadMode)
    : pool_(pool),
      plan_(new CoreFftp(pool)),
      bus_(bus),
      options_(options),
      wake_(new CoreEvnt()),
      lock_(lock),
      klen_(kernelLength < 0 ? 0 : kernelLength),
      row_(rowIndex),
      first_(firstSlot),
      lastSpec_(lastSpectral),
      id_(id) {
  busMode_ = (bus != nullptr && firstSlot >= 0) ? 1 : 0;
  threaded_ = (busMode_ && rowThreadMode != 0 && lock != nullptr) ? 1 : 0;
  spectral_ = (threaded_ && rowThreadMode == 2) ? 1 : 0;
  hasOptions_ = options != nullptr ? 1 : 0;
  dump_ = (options != nullptr && options->index >= 1) ? 1 : 0;
  if (klen_ > 0) queue_.resze(pool, klen_);
  if (busMode_) {
    // A last spectral slot outside the range makes every slot spectral and leaves none to sum.
    // With slots 2 to 5 and 3 as the last spectral one, 2 and 3 are multiplied in and 4 and 5
    // added.
    if (lastSpectral < firstSlot || lastSpectral > lastSlot) {
      lastSpec_ = lastSlot;
      lastSum_ = -1;
    } else {
      lastSum_ = lastSlot;
    }
    // Room for the kernel convolved with every slot of the range, so that below the cap the
    // circular product does not wrap round: two slots and a length of 1000 give 3 * 999 + 1 = 2998
    // points.
    const int64_t want = static_cast<int64_t>(lastSlot - firstSlot + 2) * (klen_ - 1) + 1;
    L_ = Core7::rndp2(static_cast<int32_t>(std::clamp<int64_t>(want, 1, int64_t{1} << 26)));
    if (L_ < klen_) L_ = Core7::rndp2(klen_);
    workA_.resze(pool, L_);
    workB_.resze(pool, L_);
    plan_->init_(L_);
    if (options != nullptr) {
      CoreLock guard(options->lock);
      const int64_t len = static_cast<int64_t>(options->rate) * options->fade / 1000000;
      const bool ready = len >= 1 && len <= int64_t{1} << 24;
      options->flag = ready ? 1 : 0;
      if (ready && len != options->spare) {
        options->spare = static_cast<int32_t>(len);
        options->buf.allcz(options->pool, options->spare, CoreStrg(""));
        fadecrv(options->spare, options->buf.dbl(), static_cast<int16_t>(options->fadesm));
      }
      fade_ = options->flag;
      fadeLen_ = ready ? options->spare : 0;
    }
  }
  if (threaded_) thread_.start();
}

CoreFrti::~CoreFrti() {
  thread_.quit();
  evset(*wake_);
  thread_.stop();
}

CoreFrti::Consumer* CoreFrti::fetch(size_t i) const noexcept {
  const std::vector<Consumer*>* l = published_.load(std::memory_order_acquire);
  return l != nullptr && i < l->size() ? (*l)[i] : nullptr;
}

void CoreFrti::addcn(CoreHndl<CoreFrts> seg, int32_t size, int32_t end) {
  auto c = std::make_unique<Consumer>();
  // The product is formed in 64 bits, as size * end may not fit in 32, and a segment never gets
  // more than klen_ samples.
  c->length = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(size) * end, klen_));
  c->seg = seg;
  if (spectral_) c->priv = seg->mkkrn(c->blocks, c->plan) ? 1 : 0;
  CoreLock guard(listLock_);
  if (size > largest_) {
    largest_ = size;
    gate_ = seg.get();
  }
  consumers_.push_back(std::move(c));
  auto list = std::make_unique<std::vector<Consumer*>>();
  for (const auto& k : consumers_) list->push_back(k.get());
  // Pairs with the acquire load in fetch: whoever sees the new list also sees its entries filled
  // in.
  published_.store(list.get(), std::memory_order_release);
  lists_.push_back(std::move(list));
}

bool CoreFrti::ldall(const double* kernel) {
  if (gate_ == nullptr) return true;  // nothing to load into
  // Asked before any segment is loaded, so a refused kernel changes none of them.
  if (!gate_->nxtkr(row_)) return false;
  for (size_t i = 0;; ++i) {
    Consumer* c = fetch(i);
    if (c == nullptr) break;
    c->seg->ldtim(row_, kernel, c->length);
  }
  return true;
}

void CoreFrti::queue(const double* kernel, bool force) noexcept {
  // retry passes queue_'s own buffer, which memcpy must not copy onto itself.
  if (kernel != nullptr && kernel != queue_.view() && klen_ > 0)
    std::memcpy(queue_.view(), kernel, sizeof(double) * static_cast<size_t>(klen_));
  qnull_ = kernel == nullptr ? 1 : 0;
  qforce_ = force ? 1 : 0;
  queued_ = 1;
}

bool CoreFrti::setkn(const double* kernel, bool force) {
  bool took = false;
  if (!busMode_) {
    took = ldall(kernel);
  } else if (rowLock_.tryac()) {
    // A pending job still needs work B, so B may be refilled only without one.
    if (!pending_.load()) {
      double* B = workB_.view();
      std::fill(B, B + L_, 0.0);
      if (kernel != nullptr) std::memcpy(B, kernel, sizeof(double) * static_cast<size_t>(std::min(klen_, L_)));
      // The first kernel after a reset and a forced one are prepared here even when there is a
      // worker.
      if (!threaded_ || !prepared_ || force) {
        // A bus slot held elsewhere: the kernel is queued for a later block.
        const double* k = prpkn(false);
        took = !busy_ && ldall(k);
      } else {
        jobReady_ = 0;
        pending_.store(1);
        took = true;
      }
    }
    const bool wakeUp = pending_.load() != 0;
    rowLock_.relse();
    if (wakeUp) evset(*wake_);
  }
  if (took)
    queued_ = 0;
  else
    queue(kernel, force);
  return took;
}

void CoreFrti::retry() {
  // The caller runs between blocks, when a stage may have taken the gate's
  // kernel: a refused delivery gets its next try.
  if (waiting_.load(std::memory_order_relaxed) != 0 && waiting_.exchange(0) != 0) evset(*wake_);
  if (!queued_) return;
  // Lowered first, because setkn queues the kernel again when it still cannot be taken.
  queued_ = 0;
  setkn(qnull_ ? nullptr : queue_.view(), qforce_ != 0);
}

const double* CoreFrti::prpkn(bool wait) {
  busy_ = 0;
  prepared_ = 1;
  double* A = workA_.view();
  double* B = workB_.view();
  if (!busMode_ || B == nullptr) return B;
  // take: a bus slot's or the options' lock, waited for or tried once.
  auto take = [&](CoreSema& lock) {
    if (wait) {
      lock.acqre();
      return true;
    }
    if (lock.tryac()) return true;
    busy_ = 1;
    return false;
  };
  plan_->fwd(B);
  int64_t D = 0;
  const int32_t slots = bus_->count();
  for (int32_t i = first_; i <= lastSpec_; ++i) {
    if (i < 0 || i >= slots || !bus_->slot(i).active) continue;
    CoreBusx::Slot& s = bus_->slot(i);
    if (!take(s.lock)) return nullptr;
    const bool ok = bus_->read_(i, row_, 0, klen_, L_, A);
    const int32_t ref = s.refpos;
    s.lock.relse();
    if (!ok) continue;
    plan_->fwd(A);
    ampfi(A, B, L_);
    // Each slot's reference position counts as delay in the product; positions 100 and 50 make the
    // prepared kernel start at sample 150 of B.
    if (bus_->align) D += ref;
  }
  plan_->inv(B);
  // The prepared kernel must lie inside B whatever the slots' positions say.
  D = std::clamp<int64_t>(D, 0, L_ - std::max(klen_, 1));
  const int32_t d = static_cast<int32_t>(D);
  for (int32_t i = lastSpec_ + 1; i <= lastSum_; ++i) {
    if (i < 0 || i >= slots || !bus_->slot(i).active) continue;
    CoreBusx::Slot& s = bus_->slot(i);
    if (!take(s.lock)) return nullptr;
    const bool ok = bus_->read_(i, row_, 0, klen_, L_, A);
    s.lock.relse();
    // Added from B + d, so the summed slots line up with the shifted start.
    if (ok) aafi_(A, B + d, L_ - d);
  }
  const int32_t n = std::min(L_, klen_);
  // Dumped before the fade, so the file shows the tail unfaded.
  if (dump_ && options_ != nullptr && row_ == options_->index) {
    if (!take(options_->lock)) return nullptr;
    CoreLock guard(&options_->lock, 0, CoreLock::adopted);
    wavdump(options_->pool, options_->name, options_->rate, n, B + d, nullptr);
  }
  if (fade_ && options_ != nullptr) {
    if (!take(options_->lock)) return nullptr;
    CoreLock guard(&options_->lock, 0, CoreLock::adopted);
    // Only the last e samples fade: with n = 1000 and e = 480 these are B[d + 520] to B[d + 999].
    const int32_t e = std::min(options_->spare, n);
    if (options_->flag && e >= 1 && options_->buf.dbl() != nullptr) {
      const double* table = options_->buf.dbl();
      for (int32_t k = 0; k < e; ++k) B[d + n - e + k] *= table[k];
    }
  }
  return B + d;
}

void CoreFrti::rreset() {
  CoreLock guard(rowLock_);
  // Back at 0, this sends the next kernel down the immediate path in setkn.
  prepared_ = 0;
  pending_.store(0);
  waiting_.store(0);
  jobReady_ = 0;
  queued_ = 0;
  if (busMode_) std::fill(workB_.view(), workB_.view() + L_, 0.0);
}

bool CoreFrti::deliver() {
  if (!spectral_) return ldall(readyKernel_);
  if (gate_ != nullptr && !gate_->nxtkr(row_)) return false;
  for (size_t i = 0;; ++i) {
    Consumer* c = fetch(i);
    if (c == nullptr) break;
    // These blocks were transformed in run outside the processing lock, so only a copy is left to
    // do under it.
    if (c->priv)
      c->seg->cpkrn(c->blocks, row_);
    else
      c->seg->ldtim(row_, readyKernel_, c->length);
  }
  return true;
}

void CoreFrti::run() {
  ProcFpu fpu;
  while (!thread_.quitting()) {
    if (!wake_->event().wait(100)) continue;
    wakes_.fetch_add(1, std::memory_order_relaxed);
    rowLock_.acqre();
    if (thread_.quitting()) {
      rowLock_.relse();
      break;
    }
    // prpkn works in place, so a refused job must not go through it again; its prepared kernel
    // waits in work B.
    if (pending_.load() && !jobReady_) {
      readyKernel_ = prpkn();
      if (spectral_) {
        for (size_t i = 0;; ++i) {
          Consumer* c = fetch(i);
          if (c == nullptr) break;
          if (c->priv) c->seg->ldkrn(readyKernel_, c->length, c->blocks);
        }
      }
      jobReady_ = 1;
    }
    rowLock_.relse();
    lock_->acqre();
    if (thread_.quitting()) {
      lock_->relse();
      break;
    }
    bool refused = false;
    if (pending_.load() && jobReady_) {
      if (deliver()) {
        // jobReady_ falls first: once pending_ reads 0, setkn may refill work B and post a new
        // job, whose state must not be overwritten.
        jobReady_ = 0;
        pending_.store(0);
      } else {
        refused = true;  // the gate still holds a kernel no stage has taken
      }
    }
    evreset(*wake_);
    // A refused delivery sleeps until the next procs or retry wakes it: only
    // a block run can free the gate. The flag goes up after the reset, so a
    // retry that sees it always finds the event to set.
    if (refused) waiting_.store(1);
    lock_->relse();
  }
}
