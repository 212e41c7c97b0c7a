#pragma once
// CoreLque: a listener's event queue (the editor's link worker receives its
// link events here): appended under its own lock, which is then signalled.
#include <vector>

#include "engine/plugin/CoreLevt.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreSema.h"

class CoreLque {
 public:
  CoreLque() = default;
  CoreLque(const CoreLque&) = delete;
  CoreLque& operator=(const CoreLque&) = delete;

  // push: appends `ev` under the queue lock.
  void push(const CoreLevt& ev) {
    CoreLock g(lock_);
    events_.push_back(ev);
  }
  // take: the queued events, oldest first; the queue is left empty.
  std::vector<CoreLevt> take() {
    CoreLock g(lock_);
    std::vector<CoreLevt> v;
    v.swap(events_);
    return v;
  }

 private:
  CoreSema lock_;
  std::vector<CoreLevt> events_;
};
