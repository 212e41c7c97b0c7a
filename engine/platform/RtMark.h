#pragma once
// RtMark: marks the calling thread as a real-time one (the thread of a
// host's audio callback), which must never wait, and counts the waiting
// calls of this layer it still makes while marked: a signal, reset, read or
// wait of an `Event` (each takes the event's mutex with a blocking lock, a
// signal with a waiter makes a system call) and a sleep. Locks of the
// layers above read the mark to leave out such calls on a real-time thread;
// tests read the count to prove an audio-path call made none.
//
// The mark and the count live in the thread's own storage, placed at load
// time (initial-exec), so that reading them on a thread's first call
// allocates nothing, also in a library the host loads at run time.
#include <cstdint>

namespace plat {

// rtmark: sets or clears the calling thread's mark; returns the mark it had.
bool rtmark(bool on) noexcept;
// rtmarked: the calling thread is marked.
bool rtmarked() noexcept;
// rtblocks: waiting calls the calling thread made while marked.
int64_t rtblocks() noexcept;
// rtblocked: counts one waiting call when the calling thread is marked.
void rtblocked() noexcept;

// RtScope: the mark for a scope, restored to what it was at the scope's end.
class RtScope {
 public:
  RtScope() noexcept : was_(rtmark(true)) {}
  ~RtScope() { rtmark(was_); }
  RtScope(const RtScope&) = delete;
  RtScope& operator=(const RtScope&) = delete;

 private:
  bool was_;
};

}  // namespace plat
