#include "engine/dsp/CoreFrtt.h"

#include <chrono>
#include <thread>
#include <utility>

#include "engine/dsp/ProcFpu.h"

CoreFrtt::CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
                   int32_t slotsPerRow, int32_t rows, bool threaded, bool onePerLock, CoreSema* lock, char letter)
    : CoreFrtn(pool, kind, S, f, e, linked, slotsPerRow * (threaded && lock != nullptr ? 10 : 2), rows, letter),
      lock_(lock),
      wake_(new CoreEvnt()),
      threaded_(threaded && lock != nullptr ? 1 : 0),
      onePerLock_(onePerLock ? 1 : 0) {
  for (auto& ln : lanes_) ln->late.input = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan_));
  if (threaded_) start();
}

CoreFrtt::~CoreFrtt() {
  quit();
  evset(*wake_);
  stop();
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

void CoreFrtt::before(Lane& ln, int32_t row) {
  // The caller makes only the products due by this pass, threaded or not: a
  // tail thread that missed the gap before this block still has the rest of
  // the period for the others, and the block never carries the whole stage.
  if (!ln.pending) return;
  const int32_t limit = due(ln.fill) - ln.late.part;
  if (limit > 0 && mltac(ln, ln.late, row, limit)) ln.pending = 0;
}

void CoreFrtt::complete(Lane& ln, int32_t row) {
  // The previous stage is finished first, so its products reach every
  // accumulator before this stage's.
  if (ln.pending) mltac(ln, ln.late, row, -1);
  std::swap(ln.stg, ln.late);
  ln.pending = 1;
  if (mltac(ln, ln.late, row, 1)) {
    ln.pending = 0;
  } else if (!threaded_) {
    // Unthreaded, the block after the completion carries the boundary's
    // product and the inverse transform of the accumulator it completes;
    // the input's forward transform is due in between, so it is made here,
    // in the completing block, which otherwise carries less. (A thread
    // makes it between the two blocks.)
    ln.late.input->xfrm_();
  }
}

void CoreFrtt::after(Lane& ln) {
  if (ln.pending && threaded_) evset(*wake_);
}

void CoreFrtt::reset(bool clear) {
  for (int32_t r = 0; r < rows(); ++r) {
    Lane& ln = lane(r);
    if (ln.pending) release(ln.late, r);
    ln.pending = 0;
    ln.late.part = e_;
    ln.late.input->clear();
  }
  CoreFrtn::reset(clear);
}

bool CoreFrtt::takeLock() noexcept {
  // Waiting as a registered waiter: the release that ends the caller's block
  // wakes this thread at once. The wait is cut into short steps so that a
  // quit request is seen while the lock stays held.
  while (!quitting())
    if (lock_->acqwt(10)) return true;
  return false;
}

void CoreFrtt::giveLock() noexcept {
  lock_->relse();
  // A thread that waits while this one holds the lock (a set-up step or a
  // row worker) gets it first: without this, this thread's next attempt
  // would usually win against the woken waiter, which would wait for the
  // whole stage instead of one product. The bound only guards against a
  // waiter that never takes it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  while (lock_->waiting() > 0 && lock_->count() > 0 && !quitting() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void CoreFrtt::run() {
  ProcFpu fpu;  // the same floating-point mode as the caller's processing
  while (!quitting()) {
    if (!wake_->event().waitReset(100)) continue;
    for (int32_t r = 0; r < rows() && !quitting(); ++r) {
      for (;;) {
        if (!takeLock()) break;
        const int64_t missed = lock_->misses();
        Lane& ln = lane(r);
        bool done = true;
        if (ln.pending) {
          // One product per lock, or the rest of the stage; the rest is cut
          // short when someone waits for the lock or a caller whose block was
          // due found it held (its one attempt missed), and resumed after
          // the lock was given back.
          if (onePerLock_) {
            done = mltac(ln, ln.late, r, 1);
          } else {
            while (!(done = mltac(ln, ln.late, r, 1)) && lock_->waiting() == 0 && lock_->misses() == missed) {
            }
          }
          if (done) ln.pending = 0;
        }
        giveLock();
        if (done) break;
      }
    }
  }
}
