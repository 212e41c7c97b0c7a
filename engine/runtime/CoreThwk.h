#pragma once
// CoreThwk: base class of the jobs that queued workers run. Jobs belong to
// whoever posts them; the queues hold only a pointer and never free a job.
class CoreThwk {
 public:
  CoreThwk() = default;
  virtual ~CoreThwk() = default;
  CoreThwk(const CoreThwk&) = delete;
  CoreThwk& operator=(const CoreThwk&) = delete;

  // work: the job body; empty in the base.
  virtual void work() {}
};
