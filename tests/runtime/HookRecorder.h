#pragma once
// Test helper: connects a recording log hook for the life of the object and
// counts the reports whose text contains a given word.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/LogHook.h"

class HookRecorder {
 public:
  HookRecorder() {
    std::lock_guard<std::mutex> g(mutex());
    lines().clear();
    previous_ = setLogHook(&record);
  }
  ~HookRecorder() { setLogHook(previous_); }

  // count: reports so far whose text contains `word`.
  int count(const char* word) const {
    std::lock_guard<std::mutex> g(mutex());
    int n = 0;
    for (const std::string& l : lines())
      if (l.find(word) != std::string::npos) ++n;
    return n;
  }
  int total() const {
    std::lock_guard<std::mutex> g(mutex());
    return static_cast<int>(lines().size());
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void record(const char* text) {
    std::lock_guard<std::mutex> g(mutex());
    lines().emplace_back(text);
  }
  LogHookFn previous_;
};
