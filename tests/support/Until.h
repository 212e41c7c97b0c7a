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
