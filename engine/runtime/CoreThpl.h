#pragma once
// CoreThpl: pool of N queued workers. Jobs are posted round-robin; all workers
// report to one shared done counter.
//
// Batch protocol: before posting n jobs the caller sets the done counter to
// 1 - n (`done().setCount(1 - n)`), posts the n jobs and calls `wait` once;
// the wait returns when every job of the batch has finished. The count must
// not be set while a batch runs.
#include <atomic>
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreThqu.h"
#include "engine/runtime/CoreThwk.h"
#include "engine/runtime/CoreVect.h"

class CoreThpl {
 public:
  // CoreThpl: no workers; a new done counter with count 1.
  CoreThpl();
  // ~CoreThpl: releases the done counter, then the workers (each is stopped
  // and joined).
  ~CoreThpl() = default;
  CoreThpl(const CoreThpl&) = delete;
  CoreThpl& operator=(const CoreThpl&) = delete;

  // init: replaces the workers (the old ones are stopped and joined) with `n`
  // new running ones.
  void init(int32_t n);
  // post: hands `job` to the next worker in turn. Without workers (n < 1) the
  // job runs at once on the calling thread and still counts as finished.
  void post(CoreThwk* job);
  // wait: takes one unit of the done counter, waiting as long as it takes.
  void wait() noexcept;

  // done: the done counter's lock, whose count the batch protocol sets.
  CoreSema& done() noexcept { return done_->lock; }
  // size: the number of workers.
  int32_t size() const noexcept { return n_; }
  // worker: worker `i` (0 <= i < size()).
  CoreThqu& worker(int32_t i) noexcept { return **workers_.at(static_cast<uint32_t>(i)); }

 private:
  int32_t n_ = 0;
  std::atomic<uint32_t> posts_{0};  // selects the next worker; wraps
  CoreVect<CoreHndl<CoreThqu>> workers_;
  CoreHndl<CoreThdn> done_;
};
