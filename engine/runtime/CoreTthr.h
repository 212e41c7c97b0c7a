#pragma once
// CoreTthr: base of every engine thread object: the thread body as the
// virtual `run`, and the system thread that runs it. The thread itself is
// created, started and joined by the thread holder CoreTthh.
#include <cstdint>

#include "engine/platform/Thread.h"

class CoreTthr {
 public:
  CoreTthr() = default;
  virtual ~CoreTthr() = default;  // the thread is joined by then (see CoreTthh)
  CoreTthr(const CoreTthr&) = delete;
  CoreTthr& operator=(const CoreTthr&) = delete;

  // run: the thread body; empty in the base.
  virtual void run() {}

  // thrdentr: the thread's start routine; `self` is the address of a thread
  // object's self pointer. Runs that object's body.
  static void thrdentr(CoreTthr* const* self) { (*self)->run(); }

  // tid: system id of the thread; 0 before it has begun to run.
  uint32_t tid() const noexcept { return thread_.id(); }

 protected:
  int32_t status_ = 0;         // 0 once created; not interpreted here
  CoreTthr* self_ = nullptr;   // this object, stored just before creation
  plat::Thread thread_;
  bool created_ = false;       // the thread has been created
};
