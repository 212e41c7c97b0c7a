#pragma once
// Manual-reset event of the portable layer: once set it stays signalled, and
// lets every waiter through, until somebody resets it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // set: signals the event and wakes every thread that is waiting on it.
  void set() noexcept;
  // tryset: set when the event's lock is free at once; false (nothing
  // changed) when another thread holds it. For callers that never wait and
  // signal again later.
  bool tryset() noexcept;
  // hold: the event's lock for the caller's scope (tests hold it to prove a
  // caller of tryset does not wait for it).
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(m_); }
  // reset: clears the signalled state.
  void reset() noexcept;
  // isSet: true while the event is signalled.
  bool isSet() const noexcept;

  // wait: blocks until the event is signalled or `ms` milliseconds have passed
  // (ms < 0: no time-out). True when the event was signalled. A thread that
  // was already waiting when the event was set returns true even when another
  // thread resets the event before this one runs again.
  bool wait(int32_t ms) noexcept;
  // waitReset: wait, and reset the event in the same step when it was
  // signalled; the poll step of the engine's locks and worker bodies.
  bool waitReset(int32_t ms) noexcept;

 private:
  bool waitLocked(std::unique_lock<std::mutex>& lk, int32_t ms);

  mutable std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
  uint64_t generation_ = 0;  // counts set() calls, so that a reset cannot hide one from a waiter
};

}  // namespace plat
