#pragma once
// until: polls a condition every millisecond, for threaded tests that wait
// on another thread's progress without depending on timing; true once it
// holds. It gives up after 20,000 polls (20 s on an idle machine, longer on a
// busy one, where each sleep lasts longer) or after a minute of wall time,
// whichever comes first: a condition that is slow to evaluate (a capture and
// compare under a sanitizer) would otherwise stretch 20,000 polls to minutes.
#include <atomic>
#include <chrono>
#include <thread>

template <class P>
bool until(P p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return p();
}

// spinUntil: for waits on a state that may last only a moment: yields
// between polls instead of sleeping; true once the condition holds, false
// when 20 s of wall time passed without it.
template <class P>
bool spinUntil(P p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!p()) {
    if (std::chrono::steady_clock::now() >= deadline) return p();
    std::this_thread::yield();
  }
  return true;
}

// Handoff: a one-way signal between a test's threads (in place of a latch of
// one): `open` lets every `wait` through; a wait gives up at `until`'s
// deadline and answers false, so a thread stuck on the other side fails the
// test instead of hanging it.
class Handoff {
 public:
  void open() noexcept { open_.store(true); }
  bool wait() const { return until([this] { return open_.load(); }); }

 private:
  std::atomic<bool> open_{false};
};

// kWaitMs: the deadline, in milliseconds, for a test's wait on an event or
// a lock that takes a time-out of its own.
inline constexpr int kWaitMs = 20000;
