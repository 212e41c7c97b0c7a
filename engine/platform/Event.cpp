/*
 * Implements a resettable event with a mutex, a condition variable and a generation counter.
 * Setting it wakes all waiters, and it stays signalled until reset() or a successful waitReset().
 * tryset() gives up rather than wait for the mutex.
 */
#include "engine/platform/Event.h"

#include <chrono>

#include "engine/platform/RtMark.h"

namespace plat {

void Event::set() noexcept {
  rtblocked();
  {
    std::lock_guard<std::mutex> lk(m_);
    signalled_ = true;
    ++generation_;
  }
  cv_.notify_all();
}

bool Event::tryset() noexcept {
  std::unique_lock<std::mutex> lk(m_, std::try_to_lock);
  if (!lk.owns_lock()) return false;
  signalled_ = true;
  ++generation_;
  lk.unlock();
  cv_.notify_all();
  return true;
}

void Event::reset() noexcept {
  rtblocked();
  std::lock_guard<std::mutex> lk(m_);
  signalled_ = false;
}

bool Event::isSet() const noexcept {
  rtblocked();
  std::lock_guard<std::mutex> lk(m_);
  return signalled_;
}

bool Event::waitLocked(std::unique_lock<std::mutex>& lk, int32_t ms) {
  if (signalled_) return true;
  // Lets a waiter notice a set() that is reset before it wakes: if it saw generation 4 and finds
  // 5, it returns true although signalled_ is false again.
  const uint64_t seen = generation_;
  auto done = [&] { return signalled_ || generation_ != seen; };
  if (ms < 0) {
    cv_.wait(lk, done);
    return true;
  }
  return cv_.wait_for(lk, std::chrono::milliseconds(ms), done);
}

bool Event::wait(int32_t ms) noexcept {
  rtblocked();
  std::unique_lock<std::mutex> lk(m_);
  return waitLocked(lk, ms);
}

bool Event::waitReset(int32_t ms) noexcept {
  rtblocked();
  std::unique_lock<std::mutex> lk(m_);
  const bool signalled = waitLocked(lk, ms);
  if (signalled) signalled_ = false;
  return signalled;
}

}  // namespace plat
