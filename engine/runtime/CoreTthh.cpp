#include "engine/runtime/CoreTthh.h"

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/LogHook.h"

CoreTthh::~CoreTthh() {
  quit_.store(true);
  bool running;
  {
    CoreLock g(lock_);
    running = !stopped_;
  }
  if (running) stop();
}

void CoreTthh::start() noexcept {
  CoreLock g(lock_);
  if (!startPending_ || stopRequested_) return;
  if (!created_) {
    self_ = this;
    status_ = 0;
    CoreTthr* const* self = &self_;
    if (!thread_.start([self] { thrdentr(self); })) {
      // Nothing runs: the holder is finished from the outset.
      startPending_ = false;
      stopRequested_ = true;
      stopped_ = true;
      g.relse();
      logHook("CoreTthh thread could not be created");
      return;
    }
    created_ = true;
  }
  startPending_ = false;
  stopped_ = false;
}

void CoreTthh::stop() noexcept {
  bool mine = false;
  bool created;
  {
    CoreLock g(lock_);
    if (!stopRequested_ && !stopped_) {
      stopRequested_ = true;
      mine = true;
    }
    created = created_;
  }
  if (!mine) return;
  // The join happens outside the lock, so the body may take it while it ends.
  if (created) thread_.join();
  CoreLock g(lock_);
  stopped_ = true;
}

bool CoreTthh::alive() noexcept {
  CoreLock g(lock_);
  return created_ && !stopped_ && !stopRequested_;
}
