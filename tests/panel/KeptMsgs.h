#pragma once
// KeptMsgs: a message interface that keeps every message written to it and
// every key it is told of, for tests of what the display sends its editor;
// the editor's pointer record (message 100101, 12 bytes: x, y, held byte)
// is answered back as last written.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/plugin/CorePpwr.h"

class KeptMsgs : public CorePpwr {
 public:
  static constexpr int32_t kPointer = 100101;
  static constexpr int32_t kPointerSize = 12;

  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    sent.emplace_back(id, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
    if (id == kPointer && size == kPointerSize) {
      std::memcpy(pointer_, data, sizeof pointer_);
      hasptr_ = true;
    }
    return kDone;
  }
  int32_t getmz(int32_t id, int32_t, int32_t, int32_t* size, uint8_t*) override {
    if (id != kPointer || !hasptr_) return kRefused;
    *size = kPointerSize;
    return kDone;
  }
  int32_t getmv(int32_t id, int32_t, int32_t, void* out, int32_t cap) override {
    if (id != kPointer || !hasptr_ || cap < kPointerSize) return kRefused;
    std::memcpy(out, pointer_, sizeof pointer_);
    return kDone;
  }
  void notfy(int32_t key) override { told.push_back(key); }
  std::vector<std::pair<int32_t, std::string>> sent;
  std::vector<int32_t> told;

 private:
  uint8_t pointer_[kPointerSize] = {};
  bool hasptr_ = false;
};
