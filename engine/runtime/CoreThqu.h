#pragma once
// CoreThqu: queued worker: a thread with its own job queue. Jobs are taken
// last in, first out; each finished job gives one unit to the done counter it
// shares with the other workers of its pool (CoreThpl).
#include <cstdint>

#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThmb.h"
#include "engine/runtime/CoreThwk.h"

// CoreThdn: done counter shared by a pool and its workers: a counting lock
// that gains one unit per finished job, and an extra event the waiter polls.
struct CoreThdn {
  CoreSema lock{SemaUse::counter, 1};
  CoreHndl<CoreEvnt> extra{new CoreEvnt()};

  // credit: one job has finished: one unit back, waiter woken.
  void credit() noexcept;
};

// runjob: runs one job's body on the calling thread and credits `done`. A job
// that throws is reported through the log hook and still counts as finished.
void runjob(CoreThwk* job, CoreThdn& done) noexcept;

class CoreThqu {
 public:
  // CoreThqu: an empty queue sharing `done`; the thread is running when the
  // constructor returns (or, when it could not be created, the worker runs
  // each pushed job on the pushing thread).
  explicit CoreThqu(CoreHndl<CoreThdn> done);
  // ~CoreThqu: quits, wakes and joins the thread before anything it uses
  // goes; jobs still queued are dropped (not run, not freed).
  ~CoreThqu();
  CoreThqu(const CoreThqu&) = delete;
  CoreThqu& operator=(const CoreThqu&) = delete;

  // push: queues `job` at the end and wakes the worker.
  void push(CoreThwk* job);

  // queued: jobs waiting in the queue now.
  int32_t queued() noexcept { return jobs_.count(); }

 private:
  struct Cell {
    CoreThwk* job = nullptr;
  };

  // take: removes the last queued job; null when the queue is empty.
  CoreThwk* take() noexcept;
  // run: the worker body: take a queued job, run it, credit the done counter,
  // until the quit flag is set.
  void run();

  CoreList<Cell> jobs_;                  // job list
  CoreSema pop_;                         // held around every change of the job list
  CoreSema counter_{SemaUse::counter, 0};  // one unit per queued job
  CoreHndl<CoreEvnt> wake_{new CoreEvnt()};
  CoreHndl<CoreThdn> done_;
  bool threadless_ = false;  // the thread could not be created
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
