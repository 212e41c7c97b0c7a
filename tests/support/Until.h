#pragma once
// until: polls a condition every millisecond for at most 20 s, for threaded
// tests that wait on another thread's progress without depending on timing;
// true once it holds.
#include <chrono>
#include <thread>

template <class P>
bool until(P p) {
  for (int i = 0; i < 20000; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return p();
}

// spinUntil: the same deadline for waits on a state that may last only a
// moment: yields between polls instead of sleeping; true once the condition
// holds, false when 20 s passed without it.
template <class P>
bool spinUntil(P p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!p()) {
    if (std::chrono::steady_clock::now() >= deadline) return p();
    std::this_thread::yield();
  }
  return true;
}
