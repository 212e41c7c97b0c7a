#include "engine/remote/CoreTprc.h"

CoreTprc::CoreTprc(InstanceApi* inst, int32_t index) : inst_(inst), index_(index), event_(new CoreEvnt) {
  evreset(*event_);
  thread_.start();
}

// The idle thread waits for its event alone: the quit wakes it. The thread
// member, declared last, then joins it before the members the loop uses go.
CoreTprc::~CoreTprc() {
  thread_.quit();
  evset(*event_);
}

void CoreTprc::arm() noexcept {
  start_.acqre();
  done_.acqre();
  posted_ = false;
}

void CoreTprc::post(const TprcJob& job) {
  posted_ = true;
  job_ = job;
  error_ = nullptr;
  if (!thread_.alive()) {
    // No thread: the job runs here, with the same hand-over at its end.
    finish();
    return;
  }
  evset(*event_);
}

void CoreTprc::wait() {
  if (!posted_) return;
  done_.acqre();
  done_.relse();
  posted_ = false;
  if (error_) {
    std::exception_ptr error;
    error.swap(error_);
    std::rethrow_exception(error);
  }
}

void CoreTprc::perform(InstanceApi& inst, TprcJob& job) {
  switch (job.call) {
    case TprcCall::getbb: job.value = inst.getbb(job.code, job.ix); return;
    case TprcCall::setbb: inst.setbb(job.code, job.value, job.ix); return;
    case TprcCall::setbv: inst.setbv(job.code, job.ix); return;
    case TprcCall::setck:
      if (job.length > 0 && job.chunk != nullptr) inst.setck(*job.chunk, job.length, job.flag);
      return;
    case TprcCall::none: return;
  }
}

void CoreTprc::finish() noexcept {
  std::exception_ptr error;
  try {
    perform(*inst_, job_);
  } catch (...) {
    error = std::current_exception();
  }
  error_ = error;
  done_.relse();
  start_.relse();
}

void CoreTprc::run() {
  // An idle thread sleeps until a job or the quit comes: no periodic wake.
  // The quit sets its flag before the event: a quit whose signal the reset
  // below took is seen here.
  for (;;) {
    if (thread_.quitting()) return;
    event_->event().wait(-1);
    if (thread_.quitting()) return;
    evreset(*event_);
    finish();
  }
}
