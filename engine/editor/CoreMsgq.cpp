/*
 * Queues control messages in order of arrival and merges those with equal numbers when they are
 * taken, not when they are pushed. Pushing therefore stays a plain append, and popco scans the
 * whole remainder under the lock.
 */
#include "engine/editor/CoreMsgq.h"

#include "engine/runtime/CoreLock.h"

void CoreMsgq::push(const CoreHndl<CoreCmsg>& m) {
  if (!m.valid()) return;
  CoreLock g(lock_);
  cells_.push_back(m);
}

bool CoreMsgq::popco(CoreHndl<CoreCmsg>& out) {
  CoreHndl<CoreCmsg> taken;
  {
    CoreLock g(lock_);
    if (cells_.empty()) return false;
    taken = cells_.front();
    cells_.pop_front();
    const int32_t number = taken->number;
    // The newest message of the same number replaces the taken one; every
    // other one of that number goes.
    bool newest = true;
    // Scanning from the back meets the newest match first, and erasing at i leaves the lower
    // indexes valid. With numbers 7a, 3b, 7c, 7d waiting, the call returns 7d and leaves 3b.
    for (std::size_t i = cells_.size(); i-- > 0;) {
      if (cells_[i]->number != number) continue;
      if (newest) {
        taken = cells_[i];
        newest = false;
      }
      cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  out = taken;
  return true;
}

std::size_t CoreMsgq::count() {
  CoreLock g(lock_);
  return cells_.size();
}

void CoreMsgq::clear() {
  // Declared before the guard, so it is destroyed after it: the messages are released once the
  // lock is free.
  std::deque<CoreHndl<CoreCmsg>> gone;
  CoreLock g(lock_);
  gone.swap(cells_);
}
