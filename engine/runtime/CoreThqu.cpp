/*
 * Runs pushed jobs on the worker's own thread, newest first. A push stores a cell, adds a unit to
 * counter_ and sets the wake event; the thread takes a unit, then a cell, and credits the done
 * counter after the job.
 */
#include "engine/runtime/CoreThqu.h"

#include <memory>

#include "engine/runtime/LogHook.h"

void CoreThdn::credit() noexcept {
  lock.relse();
  evset(*extra);
}

void runjob(CoreThwk* job, CoreThdn& done) noexcept {
  try {
    job->work();
  } catch (...) {
    // The exception stops here so that the credit below still happens; without it the batch's wait
    // would not end.
    logHook("CoreThqu job ended with an exception");
  }
  done.credit();
}

CoreThqu::CoreThqu(CoreHndl<CoreThdn> done) : done_(done) {
  thread_.start();
  threadless_ = !thread_.alive();
}

CoreThqu::~CoreThqu() {
  thread_.quit();
  // Set after the quit flag, so the woken thread sees the flag.
  evset(*wake_);
  thread_.stop();
}

void CoreThqu::push(CoreThwk* job) {
  if (threadless_) {
    runjob(job, *done_);
    return;
  }
  {
    CoreLock pop(pop_);
    std::unique_ptr<Cell> cell(new Cell{job});
    {
      CoreLock list(jobs_.lock);
      jobs_.array.append(cell.get());
    }
    cell.release();
    // Added only once the cell is listed, so a worker holding a unit finds a job.
    counter_.relse();
  }
  evset(*wake_);
}

CoreThwk* CoreThqu::take() noexcept {
  CoreLock pop(pop_);
  CoreLock list(jobs_.lock);
  const int32_t n = jobs_.array.count();
  if (n <= 0) return nullptr;
  Cell* cell = jobs_.array[n - 1];
  jobs_.array.remove(n - 1);
  CoreThwk* job = cell != nullptr ? cell->job : nullptr;
  delete cell;
  return job;
}

void CoreThqu::run() {
  plat::Event& wake = wake_->event();
  while (!thread_.quitting()) {
    if (!counter_.tryac()) {
      wake.waitReset(1);
      if (!counter_.tryac()) continue;
    }
    if (CoreThwk* job = take()) runjob(job, *done_);
  }
}
