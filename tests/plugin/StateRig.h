#pragma once
// StateRig: an engine object over scripted instances for the state document
// of all instances and the plug-in host's re-instantiation: instances that
// keep the state they are given, a plug-in host with a definition, and the
// definition's instances made on demand.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "tests/plugin/EngFixture.h"

// KeepFake: a scripted instance whose state is the last text it was given
// (setck, or text 353 for a plug-in host's inception); an empty state call
// leaves it as it was.
class KeepFake : public InstanceFake {
 public:
  explicit KeepFake(const std::string& state = "") { keep(state); }
  void keep(const std::string& state) {
    std::lock_guard<std::mutex> g(m_);
    chunk = state;
    chunkanswer = static_cast<int32_t>(state.size()) + 1;
  }
  std::string state() {
    std::lock_guard<std::mutex> g(m_);
    return chunk;
  }
  int32_t getck(CoreStrg& out, int32_t flag) override {
    std::lock_guard<std::mutex> g(m_);
    InstanceFake::getck(out, flag);
    out = CoreStrg(chunk.c_str());
    return chunkanswer;
  }
  void setck(const CoreStrg& t, int32_t length, int32_t flag) override {
    InstanceFake::setck(t, length, flag);
    if (length > 0) keep(std::string(t.text(), static_cast<std::size_t>(std::min(length, t.size()))));
  }
  void setbs(int32_t c, CoreStrg t, CoreCidx* ix) override {
    if (c == 353) keep(t.text());
    InstanceFake::setbs(c, t, ix);
  }

 private:
  std::mutex m_;
};

// norm: a state text as the document writer gives it (blanks around values).
inline std::string norm(const std::string& text) {
  CoreXml_ d;
  d.parse(CoreStrg(text.c_str()));
  return d.totxt(false, false).text();
}

// setcks: the state texts an instance was given, in order.
inline std::vector<std::string> setcks(const InstanceFake& f) {
  std::vector<std::string> v;
  for (const auto& c : f.calls())
    if (c.sw == "setck") v.push_back(c.text);
  return v;
}

struct StateRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  std::unique_ptr<CoreEngn> eng;
  // The definition's instances made so far and what they were made from.
  std::vector<std::shared_ptr<KeepFake>> made;
  std::vector<EngInit::EngDef> defs;
  std::mutex madelock;
  int16_t defcount = 3;           // 16-bit 265 of the first new instance
  std::string name18 = "C:\\Sets\\Duo.xml";
  bool accept = true;             // the definition check's answer
  std::atomic<int> checks{0};
  std::string checked;            // the path the check was asked about

  // StateRig: an engine over `f`; with `host`, the last one is a plug-in
  // host whose definition is /presets/Sets/Duo.xml.
  StateRig(std::vector<std::shared_ptr<InstanceFake>> f, bool host, int16_t callmode = 0, bool check = true)
      : fakes(std::move(f)) {
    for (auto& x : fakes) {
      nullSlots(*x);
      x->i16[336] = callmode;
    }
    if (host) {
      InstanceFake& h = *fakes.back();
      h.bln[307] = true;
      h.ints[67] = 2;
      h.txt[308] = "/presets/Sets/Duo.xml";
      h.ints[44] = 48000;
      h.i16[48] = 7;
    }
    EngInit init;
    init.make = [this](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
    init.makedef = [this](const EngInit::EngDef& d) {
      auto k = std::make_shared<KeepFake>();
      nullSlots(*k);
      if (d.number == 1) {
        k->i16[265] = defcount;
        k->txt[18] = name18;
      }
      std::lock_guard<std::mutex> g(madelock);
      made.push_back(k);
      defs.push_back(d);
      return std::shared_ptr<InstanceApi>(k);
    };
    if (check)
      init.defok = [this](InstanceApi&, const CoreStrg& path) {
        ++checks;
        checked = path.text();
        return accept;
      };
    eng = std::make_unique<CoreEngn>(std::move(init));
    for (std::size_t i = 1; i < fakes.size(); ++i) eng->addin();
  }

  // state: the engine's state document (popup argument `popup`).
  std::string state(int32_t popup = 0) {
    CoreStrg out;
    const int32_t n = eng->CoreEngs::getck(out, 0, popup);
    EXPECT_EQ(n, out.size() + 1);
    return out.text();
  }
  void restore(const std::string& text) { restore(text, static_cast<int32_t>(text.size())); }
  void restore(const std::string& text, int32_t length) {
    eng->CoreEngs::setck(CoreStrg(text.c_str()), length, 0, false);
  }
};

inline std::vector<std::shared_ptr<InstanceFake>> keepFakes(const std::vector<std::string>& states) {
  std::vector<std::shared_ptr<InstanceFake>> v;
  for (const std::string& s : states) v.push_back(std::make_shared<KeepFake>(s));
  return v;
}
