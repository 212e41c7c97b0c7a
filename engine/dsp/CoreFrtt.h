#pragma once
// CoreFrtt: tail FFT segment of a plan. Like the plain segment, but when an
// input partition completes only the product the next boundary needs is made
// at once; the completed stage becomes the late stage (the next partition
// fills a second stage meanwhile) and its later products are made
// - threaded: by the segment's own thread, off the processing lock. The
//   caller hands the late stage over as a job (a copy of the input spectrum
//   and the kernel slot, kept in use for the thread); the thread claims one
//   product at a time with one atomic exchange, makes it into the job's own
//   product buffer and publishes it with one release store. The caller
//   takes finished products into the accumulators as the stage's products
//   fall due, and makes itself, at once, every due product the thread has
//   not finished (one it is still making included: its buffer is then
//   ignored). So the caller never waits for the thread and never goes
//   silent; a thread that is still inside a product when the next stage
//   completes gets no new job until it is out, and the caller makes that
//   stage as unthreaded.
// - unthreaded: by the caller, spread over the blocks of the next period in
//   proportion to its progress through that period, so no block carries the
//   whole stage; the input's forward transform is made in the completing
//   block, the boundary's product in the next.
// Either way, a late stage still open when the next partition completes is
// finished then by the caller, and an unthreaded one also when a hand-over
// needs its kernel slot (see CoreKbnk).
// Every product lands in the same accumulator, in the same order, as when the
// stage is done at once (a stage is always finished before the next one
// completes, and a product made into a zeroed buffer and then added gives
// the bits of one added in place), so the result never depends on the
// thread's timing or on the mode.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreFrtn.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThmb.h"

class CoreFrtt : public CoreFrtn {
 public:
  // CoreFrtt: as CoreFrtn, named with `letter`, running state for the rows
  // in `runs`; `threaded` (with an engine's processing `lock`, which the
  // thread itself never takes) starts the thread and makes each running
  // row's job buffers. Kernel slots: a row's stages hold at most three
  // kernels at once (the late stage's, the filling stage's and a fresh
  // current one no stage has taken yet), and a job at most one more (an old
  // kernel the thread may still read). A threaded tail keeps 2 x slotsPerRow
  // + 1 slots (five: one more for the job of a linked engine running the
  // same bank row); an unthreaded one makes a lean bank of slotsPerRow
  // (two), and a hand-over that finds none free finishes the late stage at
  // once instead (see CoreKbnk). Either way a hand-over never waits for a
  // slot.
  // `onePerLock` is kept for the engine's thread modes; either threaded mode
  // makes one product per claim.
  CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
           int32_t slotsPerRow, int32_t rows, bool threaded, bool onePerLock, CoreSema* lock, char letter = 'T',
           uint32_t runs = ~0u);
  // ~CoreFrtt: quits, wakes and joins the thread first.
  ~CoreFrtt() override;
  CoreFrtt(const CoreFrtt&) = delete;
  CoreFrtt& operator=(const CoreFrtt&) = delete;

  // reset: as CoreFrtn, and a late stage is dropped with its kernel; the
  // thread's jobs are closed first and a product it is making is waited
  // for (reset runs between blocks, off the audio path).
  void reset(bool clear) override;
  // hush: closes every row's job and waits until the thread is out of its
  // product, so kernel slots (also a linked engine's, which share the bank)
  // may be cleared.
  void hush() noexcept override;
  // addrw: as CoreFrtn, with the lane's late stage; never asked of a
  // threaded tail (its thread reads the rows' jobs without a lock, so
  // Core7::runrw refuses an engine with one).
  void addrw(int32_t row) override;
  // hold: a function the thread calls inside each product, after making it
  // and before publishing it (tests hold the thread there); null: none.
  void hold(void (*fn)(void*), void* context) noexcept;
  bool threaded() const noexcept { return threaded_ != 0; }
  // tid: system id of the segment's thread; 0 before it has begun to run.
  uint32_t tid() const noexcept { return thread_.tid(); }
  // wake: the event that wakes the thread (tests hold its lock).
  CoreEvnt& wake() noexcept { return *wake_; }
  // lateDone: partition indexes of the row's late stage done so far; -1 when
  // no stage waits for products (for inspection).
  int32_t lateDone(int32_t row) noexcept {
    return running(row) && lane(row).pending ? lane(row).late.part : -1;
  }
  // handed: products the caller took from the thread's buffers (for
  // inspection); idle: the row's job has nothing left for the thread to
  // claim and the thread is out of it.
  int64_t handed() const noexcept { return handed_; }
  bool idle(int32_t row) noexcept;

 protected:
  void before(Lane& lane, int32_t row) override;
  void complete(Lane& lane, int32_t row) override;
  void finish(Lane& lane, int32_t row) override;
  void after(Lane& lane) override;
  void lapse(int32_t row) noexcept override;

 private:
  // due: the number of partition indexes of the late stage that must be done
  // before a pass that starts at fill position `fill` of the next period.
  int32_t due(int32_t fill) const noexcept;
  // Job: one row's late stage as handed to the thread. `claim` packs the
  // job's generation (high half) and the next product index the thread may
  // claim (low half; e or more: nothing to claim). `busy` is set by the
  // thread around each claim and product. done[i] holds the generation
  // whose product i is in products (stride 2S). The rest is written by the
  // caller only while no job is open and the thread is out.
  struct Job {
    std::atomic<uint64_t> claim{0};
    std::atomic<int32_t> busy{0};
    std::unique_ptr<std::atomic<uint32_t>[]> done;
    CoreSbuf products;
    CoreSbuf input;
    CoreKprt* kernel = nullptr;  // one use held while the thread may read it
    int32_t first = 0;
    uint32_t gen = 0;
    uint8_t open = 0;
  };
  // take: brings the late stage's products up to index `upto` (exclusive)
  // into the accumulators: finished job products are added, the others made
  // here; true when the stage is done and its kernel released.
  bool take(Lane& lane, int32_t row, int32_t upto) noexcept;
  // post: hands the late stage to the thread when the row's last job is
  // closed, the thread is out of it and every kernel partition is already
  // transformed (the thread transforms nothing).
  void post(Lane& lane, int32_t row) noexcept;
  // close: no more claims for the row's job; true when the thread is out.
  bool close(Job& job) noexcept;
  // settle: gives back the kernel slot of a closed job once the thread is out.
  void settle(Job& job, int32_t row) noexcept;
  // run: the thread body: waits for the wake event in 100 ms polls and makes
  // every open job's products, until quit.
  void run();
  // product: the thread's body for one row: claims and makes products
  // until the job has none left.
  void product(Job& job) noexcept;
  Job& job(int32_t row) noexcept { return *jobs_[static_cast<size_t>(row)]; }
  // slotsFor: kernel slots per row of the segment's own bank (see above).
  static int32_t slotsFor(int32_t slotsPerRow, bool threaded) noexcept {
    return threaded ? 2 * slotsPerRow + 1 : slotsPerRow;
  }

  CoreHndl<CoreEvnt> wake_;
  uint8_t threaded_;
  std::vector<std::unique_ptr<Job>> jobs_;  // null for a row that never runs
  int64_t handed_ = 0;
  std::atomic<void (*)(void*)> holdFn_{nullptr};
  std::atomic<void*> holdCtx_{nullptr};
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
