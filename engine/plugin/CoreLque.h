#pragma once
// CoreLque: a listener's event queue (the editor's link worker receives its
// link events here): appended under its own lock, which is then signalled.
// Every read of it, the count included, is made under that lock.
#include <cstddef>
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
  // pop: moves the oldest event into `ev`; false when the queue is empty.
  bool pop(CoreLevt& ev) {
    CoreLock g(lock_);
    if (events_.empty()) return false;
    ev = events_.front();
    events_.erase(events_.begin());
    return true;
  }
  // size: the number of queued events.
  std::size_t size() {
    CoreLock g(lock_);
    return events_.size();
  }
  // clear: drops every queued event; how many were dropped.
  std::size_t clear() {
    CoreLock g(lock_);
    const std::size_t n = events_.size();
    std::vector<CoreLevt>().swap(events_);
    return n;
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
