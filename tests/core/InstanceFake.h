#pragma once
// InstanceFake: a scripted engine instance behind InstanceApi. Each switch
// answers from a table keyed by its code (0, "" or false when the code is not
// scripted) and every call is recorded with its switch, code, value and a
// copy of its call index, in call order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/InstanceApi.h"

class InstanceFake : public InstanceApi {
 public:
  struct Call {
    std::string sw;       // "getbd", "setbi", ...
    int32_t code = 0;
    double value = 0;     // numeric value of a set (bool as 0/1)
    std::string text;     // text of setbs / setck
    bool indexed = false; // a call index was given
    CoreCidx ix{};
  };

  // Scripted answers per code.
  std::map<int32_t, double> dbl;
  std::map<int32_t, bool> bln;
  std::map<int32_t, int32_t> i32;
  std::map<int32_t, int16_t> i16;
  std::map<int32_t, int> ints;
  std::map<int32_t, std::string> txt;
  std::map<int32_t, std::vector<uint8_t>> flags;  // getab: result flags per code
  std::string chunk;                               // getck's text
  int32_t chunkanswer = 0;
  // ckchk's answer; insetck runs inside every setck (a test holds a
  // restore there).
  std::atomic<bool> restorable{true};
  std::function<void()> insetck;

  double getbd(int32_t c, CoreCidx* ix) override { return answer("getbd", c, ix, 0.0, dbl); }
  void setbd(int32_t c, double v, CoreCidx* ix) override { rec("setbd", c, ix, v); }
  bool getbb(int32_t c, CoreCidx* ix) override { return answer("getbb", c, ix, false, bln); }
  void setbb(int32_t c, bool v, CoreCidx* ix) override { rec("setbb", c, ix, v ? 1 : 0); }
  int32_t getbl(int32_t c, CoreCidx* ix) override { return answer("getbl", c, ix, int32_t{0}, i32); }
  void setbl(int32_t c, int32_t v, CoreCidx* ix) override { rec("setbl", c, ix, v); }
  int16_t getbh(int32_t c, CoreCidx* ix) override { return answer("getbh", c, ix, int16_t{0}, i16); }
  void setbh(int32_t c, int16_t v, CoreCidx* ix) override { rec("setbh", c, ix, v); }
  int getbi(int32_t c, CoreCidx* ix) override { return answer("getbi", c, ix, 0, ints); }
  void setbi(int32_t c, int v, CoreCidx* ix) override { rec("setbi", c, ix, v); }
  CoreStrg getbs(int32_t c, CoreCidx* ix) override {
    return CoreStrg(answer("getbs", c, ix, std::string(), txt).c_str());
  }
  void setbs(int32_t c, CoreStrg t, CoreCidx* ix) override { rec("setbs", c, ix, 0, t.text()); }
  void setbv(int32_t c, CoreCidx* ix) override { rec("setbv", c, ix, 0); }

  void getab(int32_t c, CoreFtab<bool>& table) override {
    rec("getab", c, nullptr, table.count);
    std::lock_guard<std::mutex> g(m_);
    auto it = flags.find(c);
    if (it == flags.end()) return;
    for (std::size_t i = 0; i < table.vals.size() && i < it->second.size(); ++i) table.vals[i] = it->second[i] != 0;
  }
  int32_t getck(CoreStrg& out, int32_t flag) override {
    rec("getck", 0, nullptr, flag);
    std::lock_guard<std::mutex> g(m_);
    out = CoreStrg(chunk.c_str());
    return chunkanswer;
  }
  void setck(const CoreStrg& t, int32_t length, int32_t flag) override {
    rec("setck", flag, nullptr, length, t.text());
    if (insetck) insetck();
  }
  bool ckchk(const CoreStrg& t, int32_t length) override {
    rec("ckchk", 0, nullptr, length, t.text());
    return restorable.load();
  }
  void prcss(const BlockCtx& b) override {
    rec("prcss", 0, nullptr, b.frames);
  }

  // calls: a copy of the record so far.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  // count: calls of one switch (and code, when given).
  std::size_t count(const std::string& sw, int32_t code = -1) const {
    std::lock_guard<std::mutex> g(m_);
    std::size_t n = 0;
    for (const Call& c : calls_)
      if (c.sw == sw && (code < 0 || c.code == code)) ++n;
    return n;
  }

 private:
  void rec(const char* sw, int32_t c, CoreCidx* ix, double v, const char* t = "") {
    std::lock_guard<std::mutex> g(m_);
    Call call{sw, c, v, t, ix != nullptr, ix ? *ix : CoreCidx{}};
    calls_.push_back(std::move(call));
  }
  template <class T>
  T answer(const char* sw, int32_t c, CoreCidx* ix, T zero, const std::map<int32_t, T>& table) {
    rec(sw, c, ix, 0);
    std::lock_guard<std::mutex> g(m_);
    auto it = table.find(c);
    return it == table.end() ? zero : it->second;
  }

  mutable std::mutex m_;
  std::vector<Call> calls_;
};

// sets: the recorded calls of `sw` with `code` on a fake, in call order.
inline std::vector<InstanceFake::Call> sets(const InstanceFake& f, const std::string& sw, int32_t code) {
  std::vector<InstanceFake::Call> v;
  for (const auto& c : f.calls())
    if (c.sw == sw && c.code == code) v.push_back(c);
  return v;
}
