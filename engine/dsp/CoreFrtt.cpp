#include "engine/dsp/CoreFrtt.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/dsp/ProcFpu.h"
#include "engine/dsp/SpecMac.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

// A job's claim word: the generation in the high half, the next index in the low.
constexpr uint64_t claimOf(uint32_t gen, int32_t index) noexcept {
  return (static_cast<uint64_t>(gen) << 32) | static_cast<uint32_t>(index);
}
constexpr int32_t indexOf(uint64_t claim) noexcept { return static_cast<int32_t>(claim & 0xffffffffu); }
constexpr uint32_t genOf(uint64_t claim) noexcept { return static_cast<uint32_t>(claim >> 32); }

}  // namespace

CoreFrtt::CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
                   int32_t slotsPerRow, int32_t rows, bool threaded, bool, CoreSema* lock, char letter,
                   uint32_t runs)
    : CoreFrtn(pool, kind, S, f, e, linked, slotsFor(slotsPerRow, threaded && lock != nullptr), rows, letter, runs,
               true),
      wake_(new CoreEvnt()),
      threaded_(threaded && lock != nullptr ? 1 : 0) {
  for (auto& ln : lanes_)
    if (ln) ln->late.input = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan_));
  if (!threaded_) {
    // A bank this segment made itself (no linked engine lent one) is lean.
    if (bank_->users.size() == 1 && bank_->users[0] == this) bank_->lean = 1;
    return;
  }
  for (int32_t r = 0; r < rows; ++r) {
    if (!running(r)) {
      jobs_.push_back(nullptr);
      continue;
    }
    auto j = std::make_unique<Job>();
    j->done = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(e_));
    for (int32_t i = 0; i < e_; ++i) j->done[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    j->products.resze(pool, e_ * 2 * S);
    j->input.resze(pool, 2 * S);
    j->claim.store(claimOf(0, e_));
    jobs_.push_back(std::move(j));
  }
  thread_.start();
}

CoreFrtt::~CoreFrtt() {
  thread_.quit();
  evset(*wake_);
  thread_.stop();
}

void CoreFrtt::addrw(int32_t row) {
  if (threaded_ || running(row)) return;
  CoreFrtn::addrw(row);
  if (running(row)) lane(row).late.input = CoreHndl<CoreSblk>(new CoreSblk(pool_, S_, plan_));
}

int32_t CoreFrtt::due(int32_t fill) const noexcept {
  // Index 1 feeds the accumulator output at the boundary right after the
  // completion (index 0, when multiplied, was done at the completion). The
  // rest only has to be done before the next completion: a share in
  // proportion to the period's progress keeps every block's part small.
  if (e_ <= 2) return e_;
  const int64_t rest = e_ - 2;
  return 2 + static_cast<int32_t>(rest * fill / S_);
}

bool CoreFrtt::idle(int32_t row) noexcept {
  if (!threaded_ || !running(row)) return true;
  Job& j = job(row);
  return indexOf(j.claim.load()) >= e_ && j.busy.load() == 0;
}

void CoreFrtt::hold(void (*fn)(void*), void* context) noexcept {
  holdCtx_.store(context);
  holdFn_.store(fn);
}

bool CoreFrtt::close(Job& j) noexcept {
  j.claim.store(claimOf(j.gen, e_));
  j.open = 0;
  return j.busy.load() == 0;
}

void CoreFrtt::settle(Job& j, int32_t row) noexcept {
  if (j.kernel == nullptr || j.open || j.busy.load() != 0) return;
  drop(j.kernel, row);
  j.kernel = nullptr;
}

bool CoreFrtt::take(Lane& ln, int32_t row, int32_t upto) noexcept {
  CoreFstg& st = ln.late;
  if (!threaded_ || !job(row).open) return mltac(ln, st, row, upto - st.part);
  Job& j = job(row);
  // Everything from the thread's next index up to `upto` is claimed here;
  // below it the thread claimed the products (finished or not).
  uint64_t c = j.claim.load();
  while (indexOf(c) < upto && !j.claim.compare_exchange_weak(c, claimOf(j.gen, upto))) {
  }
  const int32_t own = std::min(indexOf(c), upto);
  const int32_t N = 2 * S_;
  const int32_t ringN = ln.acc->count();
  while (st.part < upto) {
    const int32_t i = st.part;
    if (i >= st.first && st.kernel != nullptr) {
      CoreSblk* a = ln.acc->at(st.ring);
      if (i < own && j.done[static_cast<size_t>(i)].load(std::memory_order_acquire) == j.gen) {
        aafi_(j.products.view() + static_cast<size_t>(i) * N, a->values(), N);
        ++handed_;
      } else {
        specmac::mac(st.input->values(), st.kernel->part(i)->values(), a->values(), N);
      }
      a->setTouched();
    }
    st.ring = st.ring + 1 >= ringN ? 0 : st.ring + 1;
    ++st.part;
  }
  if (st.part < e_) return false;
  close(j);
  settle(j, row);
  release(st, row);
  return true;
}

void CoreFrtt::post(Lane& ln, int32_t row) noexcept {
  Job& j = job(row);
  CoreFstg& st = ln.late;
  if (j.open || st.kernel == nullptr || j.busy.load() != 0) return;
  for (int32_t k = std::max(st.first, st.part); k < e_; ++k)
    if (st.kernel->part(k)->pending()) return;
  settle(j, row);
  std::memcpy(j.input.view(), st.input->values(), sizeof(double) * static_cast<size_t>(2 * S_));
  j.kernel = st.kernel;
  ++j.kernel->uses;
  j.first = st.first;
  if (++j.gen == 0) j.gen = 1;
  j.open = 1;
  j.claim.store(claimOf(j.gen, st.part));
}

void CoreFrtt::lapse(int32_t row) noexcept {
  if (threaded_ || !running(row)) return;
  Lane& ln = lane(row);
  if (ln.pending && take(ln, row, e_)) ln.pending = 0;
}

void CoreFrtt::before(Lane& ln, int32_t row) {
  // The caller brings in the products due by this pass, threaded or not: the
  // thread's finished ones are added, the rest made here, so the block never
  // waits and never carries the whole stage.
  if (threaded_) settle(job(row), row);
  if (!ln.pending) return;
  const int32_t upto = due(ln.fill);
  if (upto > ln.late.part && take(ln, row, upto)) ln.pending = 0;
}

void CoreFrtt::complete(Lane& ln, int32_t row) {
  // Before the pass outputs its boundary: the previous stage's products but
  // its last, which lands in the entry that boundary leaves (see
  // CoreFrtn::entries), and the new stage's product 0, which that boundary
  // outputs when the partition arrived whole.
  if (ln.pending && ln.late.part < e_ - 1) take(ln, row, e_ - 1);
  mltac(ln, ln.stg, row, 1);
}

void CoreFrtt::finish(Lane& ln, int32_t row) {
  // The previous stage is finished before this stage's later products, so
  // its products reach every accumulator before this stage's (this stage's
  // product 0, made at complete, goes to a boundary the previous stage's
  // last product never reaches: with two partitions the stage is done by
  // the pass's start).
  if (ln.pending) take(ln, row, e_);
  std::swap(ln.stg, ln.late);
  ln.pending = 1;
  if (ln.late.part >= e_) {  // a one-partition stage, done at complete
    ln.pending = 0;
    return;
  }
  // The block after the completion carries the boundary's product and the
  // inverse transform of the accumulator it completes; the input's forward
  // transform is due in between, so it is made here, in the completing
  // block, which otherwise carries less (the thread transforms nothing).
  ln.late.input->xfrm_();
  if (threaded_) post(ln, row);
}

void CoreFrtt::after(Lane& ln) {
  // One try at the event's lock: the thread holds it for a moment while it
  // goes to sleep or wakes. A busy lock leaves the wake to the next block
  // (this one calls again while the stage is pending); meanwhile the blocks
  // make the products that fall due themselves.
  if (ln.pending && threaded_) evtry(*wake_);
}

void CoreFrtt::hush() noexcept {
  if (!threaded_) return;
  for (auto& j : jobs_) {
    if (!j || (!j->open && j->busy.load() == 0)) continue;
    while (!close(*j)) std::this_thread::yield();
  }
}

void CoreFrtt::reset(bool clear) {
  hush();
  for (int32_t r = 0; r < rows(); ++r) {
    if (!running(r)) continue;
    Lane& ln = lane(r);
    if (ln.pending) release(ln.late, r);
    ln.pending = 0;
    ln.late.part = e_;
    ln.late.input->clear();
    if (threaded_) settle(job(r), r);
  }
  CoreFrtn::reset(clear);
}

void CoreFrtt::product(Job& j) noexcept {
  const int32_t N = 2 * S_;
  while (!thread_.quitting()) {
    // Announced before the claim is read: a caller that closes the job and
    // then finds the thread not busy knows it will claim nothing more of it.
    j.busy.store(1);
    uint64_t c = j.claim.load();
    const int32_t i = indexOf(c);
    if (i >= e_) {
      j.busy.store(0);
      return;
    }
    if (!j.claim.compare_exchange_strong(c, c + 1)) {
      j.busy.store(0);
      continue;
    }
    double* out = j.products.view() + static_cast<size_t>(i) * N;
    if (i >= j.first && j.kernel != nullptr) {
      std::fill(out, out + N, 0.0);
      specmac::mac(j.input.view(), j.kernel->part(i)->values(), out, N);
    }
    if (auto* fn = holdFn_.load()) fn(holdCtx_.load());
    j.done[static_cast<size_t>(i)].store(genOf(c), std::memory_order_release);
    j.busy.store(0);
  }
}

void CoreFrtt::run() {
  ProcFpu fpu;  // the same floating-point mode as the caller's processing
  while (!thread_.quitting()) {
    if (!wake_->event().waitReset(100)) continue;
    for (auto& j : jobs_)
      if (j) product(*j);
  }
}
