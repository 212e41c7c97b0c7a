/*
 * Stands in for a serving engine: calls are written as text lines to a log the test owns, and the
 * answers come from values the test has set. Loading answers the constructor's id, serve queries
 * look in `serves`, and both sdilo() forms answer `answer`. Connecting and disconnecting only flip
 * a flag, which cnctd() reports without logging. The mutex covers the log alone, so set the
 * scripted fields before another thread uses the client.
 */
#pragma once
// FakeModClient: a scripted serving engine. Records every call as one line
// ("getbb 501 3 4 -1", "rmldm 1234", ...); `sid` is the served id rmldm
// answers, `serves` the entries it says it serves, `instance` the value of a
// remote instance.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dsp/ModClient.h"

class FakeModClient : public ModClient {
 public:
  struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void add(std::string s) {
      std::lock_guard<std::mutex> g(m);
      lines.push_back(std::move(s));
    }
    // Counts by prefix, so "rmldm 12" also matches "rmldm 1234"; end the prefix with a space to
    // pin a whole word. A line shorter than the prefix does not match, and an empty prefix counts
    // every line.
    int count(const std::string& prefix) {
      std::lock_guard<std::mutex> g(m);
      return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, prefix.size(), prefix) == 0;
      }));
    }
  };

  FakeModClient(Log& log, int32_t sid) : log_(log), sid_(sid) {}

  std::vector<int32_t> serves;
  int64_t instance = 77;
  bool answer = true;                 // what the served calls answer
  std::vector<float> predictions;     // what a served prediction writes

  bool conct(const CoreStrg& server, int32_t port) override {
    log_.add("conct " + std::string(server.text()) + " " + std::to_string(port));
    connected_ = true;
    return true;
  }
  void dscnt() override {
    log_.add("dscnt");
    connected_ = false;
  }
  bool cnctd() const override { return connected_; }
  int32_t rmldm(const uint8_t*, int32_t size) override {
    log_.add("rmldm " + std::to_string(size));
    return sid_;
  }
  bool getbb(int32_t code, int32_t i0, int32_t i1, int16_t flags) override {
    log_.add("getbb " + std::to_string(code) + " " + std::to_string(i0) + " " + std::to_string(i1) + " " +
             std::to_string(flags));
    // Only i1 is looked up: for i0 3 and i1 4 the entry searched is 4. Any other code answers
    // false.
    return code == kCodeServes && std::find(serves.begin(), serves.end(), i1) != serves.end();
  }
  int64_t getba(int32_t command, int32_t code, int32_t i0, int32_t i1) override {
    log_.add("getba " + std::to_string(command) + " " + std::to_string(code) + " " + std::to_string(i0) + " " +
             std::to_string(i1));
    return instance;
  }
  void setba(int32_t command, int32_t code, int64_t value, int32_t i0, int32_t i1) override {
    log_.add("setba " + std::to_string(command) + " " + std::to_string(code) + " " + std::to_string(value) + " " +
             std::to_string(i0) + " " + std::to_string(i1));
  }
  bool sdilo(int32_t command, int32_t served, int64_t inst, const int32_t*, int32_t nints, const uint8_t*,
             int32_t size, const CoreStrg& text, uint8_t*, int32_t) override {
    log_.add("sdilo " + std::to_string(command) + " " + std::to_string(served) + " " + std::to_string(inst) + " " +
             std::to_string(nints) + " " + std::to_string(size) + " " + text.text());
    return answer;
  }
  bool sdilo(int32_t command, int32_t served, int64_t inst, const float*, int32_t n, float* out,
             int32_t m) override {
    log_.add("sdilo " + std::to_string(command) + " " + std::to_string(served) + " " + std::to_string(inst) + " " +
             std::to_string(n) + " " + std::to_string(m));
    // Stops at the shorter of m and `predictions`: with m 4 and two predictions, out[2] and out[3]
    // keep their old values. The write happens even when `answer` is false.
    for (int32_t i = 0; i < m && i < static_cast<int32_t>(predictions.size()); ++i) out[i] = predictions[i];
    return answer;
  }

 private:
  // Held by reference, so the log must outlive the client; it can still be read after the client
  // is gone.
  Log& log_;
  int32_t sid_;
  bool connected_ = false;
};
