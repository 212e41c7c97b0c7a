#pragma once
// PumpUntil: runs JUCE's message loop (its timers, an editor's idle, window
// events) in 5 ms slices until `done`; false after 10 s.
#include <chrono>
#include <functional>

#include <juce_events/juce_events.h>

inline bool pumpUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  return true;
}
