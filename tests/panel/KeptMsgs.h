#pragma once
// KeptMsgs: a message interface that keeps every message written to it and
// every key it is told of, for tests of what the display sends its editor.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/plugin/CorePpwr.h"

class KeptMsgs : public CorePpwr {
 public:
  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    sent.emplace_back(id, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
    return kDone;
  }
  void notfy(int32_t key) override { told.push_back(key); }
  std::vector<std::pair<int32_t, std::string>> sent;
  std::vector<int32_t> told;
};
