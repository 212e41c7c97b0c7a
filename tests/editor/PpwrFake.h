#pragma once
// FakeFx: a recording effect message interface for the editor's tests. It
// keeps every message set on it and every host-automation call, in one
// ordered trace, and serves gets from values the test scripts: a message
// without a value is refused, one marked disabled answers as a closed
// effect, and one marked stalling holds the get (inside the interface's
// lock, as a slow effect would) until the stall ends or is released.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/plugin/CorePmsg.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/plugin/CtrlFace.h"

struct FakeFx : CorePpwr {
  struct Msg {
    int32_t id;
    std::vector<uint8_t> bytes;
  };
  struct Auto {
    int32_t slot;
    float value;
  };

  // Messages set on the interface; read them directly only while no other
  // thread sends (else through sends()).
  std::vector<Msg> sent;

  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    const auto* b = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> g(mu_);
    sent.push_back({id, std::vector<uint8_t>(b, b + size)});
    trace_.push_back("S" + std::to_string(id));
    return kDone;
  }

  int32_t getmz(int32_t id, int32_t, int32_t, int32_t* size, uint8_t*) override {
    std::lock_guard<std::mutex> g(mu_);
    ++gets_;
    trace_.push_back("G" + std::to_string(id));
    if (disabled_) return kDisabled;
    auto it = values_.find(id);
    if (it == values_.end()) return kRefused;
    *size = static_cast<int32_t>(it->second.size());
    return kDone;
  }

  int32_t getmv(int32_t id, int32_t, int32_t, void* out, int32_t cap) override {
    std::unique_lock<std::mutex> g(mu_);
    if (stallid_ == id) {
      ++inget_;
      cv_.notify_all();
      cv_.wait_for(g, stallfor_, [&] { return released_; });
      --inget_;
    }
    auto it = values_.find(id);
    if (disabled_) return kDisabled;
    if (it == values_.end() || static_cast<int32_t>(it->second.size()) > cap) return kRefused;
    std::memcpy(out, it->second.data(), it->second.size());
    return kDone;
  }

  void autom(int32_t slot, float value) override {
    std::lock_guard<std::mutex> g(mu_);
    autos_.push_back({slot, value});
    trace_.push_back("A" + std::to_string(slot));
  }

  void gestr(int32_t slot, bool begin) override {
    std::lock_guard<std::mutex> g(mu_);
    trace_.push_back((begin ? "B" : "E") + std::to_string(slot));
  }

  // serve: the value gets of message `id` answer from now on.
  void serve(int32_t id, const void* data, std::size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> g(mu_);
    values_[id] = std::vector<uint8_t>(b, b + size);
  }
  // unserve: gets of `id` are refused again.
  void unserve(int32_t id) {
    std::lock_guard<std::mutex> g(mu_);
    values_.erase(id);
  }
  // disable: every get answers as a closed effect.
  void disable(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    disabled_ = on;
  }
  // stall: gets of `id` wait `ms` milliseconds (or until release) inside.
  void stall(int32_t id, int32_t ms) {
    std::lock_guard<std::mutex> g(mu_);
    stallid_ = id;
    stallfor_ = std::chrono::milliseconds(ms);
    released_ = false;
  }
  void release() {
    std::lock_guard<std::mutex> g(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // waitget: waits (at most 20 s) until a get is held in a stall.
  bool waitget() {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(20), [&] { return inget_ > 0; });
  }

  // Copies taken under the fake's lock.
  std::vector<Msg> sends() {
    std::lock_guard<std::mutex> g(mu_);
    return sent;
  }
  std::vector<Auto> autos() {
    std::lock_guard<std::mutex> g(mu_);
    return autos_;
  }
  // trace: "S<id>" per set, "G<id>" per get, "A<slot>" per automation,
  // "B<slot>" and "E<slot>" per begin and end of an edit.
  std::vector<std::string> trace() {
    std::lock_guard<std::mutex> g(mu_);
    return trace_;
  }
  int32_t gets() {
    std::lock_guard<std::mutex> g(mu_);
    return gets_;
  }
  // count: messages of `id` set so far, and of those the ones whose bytes
  // are `bytes`.
  int32_t count(int32_t id) {
    std::lock_guard<std::mutex> g(mu_);
    int32_t n = 0;
    for (const Msg& m : sent) n += m.id == id ? 1 : 0;
    return n;
  }
  int32_t count(int32_t id, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    int32_t n = 0;
    for (const Msg& m : sent) n += m.id == id && m.bytes == bytes ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    sent.clear();
    autos_.clear();
    trace_.clear();
    gets_ = 0;
  }

  // text: the messages since the last call: "M(x,y,left)" for a mouse
  // record, "C(col,row,x,y)", "H<byte>" and "W(steps)" for events.
  std::string text() {
    std::lock_guard<std::mutex> g(mu_);
    std::string s;
    for (const Msg& m : sent) {
      auto i32 = [&](std::size_t at) {
        int32_t v;
        std::memcpy(&v, m.bytes.data() + at, 4);
        return std::to_string(v);
      };
      if (m.id == CorePmsg::kMouse && m.bytes.size() == 12) {
        s += "M(" + i32(0) + "," + i32(4) + "," + std::to_string(m.bytes[8]) + ") ";
      } else if (m.id == CorePmsg::kEvent && m.bytes.size() == 48) {
        const int kind = m.bytes[0];
        if (kind == 0) s += "C(" + i32(8) + "," + i32(12) + "," + i32(16) + "," + i32(20) + ") ";
        if (kind == 2) s += "H" + std::to_string(m.bytes[8]) + " ";
        if (kind == 3) s += "W(" + i32(8) + ") ";
      } else {
        s += "?" + std::to_string(m.id) + " ";
      }
    }
    sent.clear();
    return s;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int32_t, std::vector<uint8_t>> values_;
  std::vector<Auto> autos_;
  std::vector<std::string> trace_;
  int32_t gets_ = 0;
  int32_t inget_ = 0;
  int32_t stallid_ = -1;
  std::chrono::milliseconds stallfor_{0};
  bool released_ = false;
  bool disabled_ = false;
};

// PpwrFx: the effect as the editor reaches it: the recording interface
// behind the controller's face.
struct PpwrFx : CtrlFace, FakeFx {
  void rfprm() override {}
  double hostsr() override { return 48000.0; }
  int32_t hostbs() override { return 64; }
  CorePpwr* msgs() override { return this; }
};
