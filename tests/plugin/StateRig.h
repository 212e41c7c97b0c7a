#pragma once
// StateRig: an engine object over scripted instances for the state document
// of all instances and the plug-in host's re-instantiation: instances that
// keep the state they are given, a plug-in host with a definition, and the
// definition's instances made on demand.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "tests/plugin/EngFixture.h"

// KeepFake: a scripted instance whose state is the last text it was given
// (setck, or text 353 for a plug-in host's inception); an empty state call
// leaves it as it was. With `own`, it keeps only its own part of a state
// document of all instances (the set's keys MULTI, SETUPn, KAVROPLUGIN, METAn
// and POPUPMENUn dropped), as an instance that reads its own settings.
class KeepFake : public InstanceFake {
 public:
  explicit KeepFake(const std::string& state = "") { keep(state); }
  bool own = false;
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
    if (length <= 0) return;
    const std::string text(t.text(), static_cast<std::size_t>(std::min(length, t.size())));
    keep(own ? ownpart(text) : text);
  }
  void setbs(int32_t c, CoreStrg t, CoreCidx* ix) override {
    if (c == 353) keep(t.text());
    InstanceFake::setbs(c, t, ix);
  }

 private:
  static std::string ownpart(const std::string& text) {
    CoreXml_ d;
    try {
      d.parse(CoreStrg(text.c_str()));
    } catch (...) {
      return text;
    }
    if (d.root() == nullptr || d.root()->findc(CoreStrg("SETUP")) == nullptr) return text;
    std::vector<std::string> keys = {"MULTI", "KAVROPLUGIN"};
    for (int i = 0; i <= 16; ++i)
      for (const char* head : {"SETUP", "META", "POPUPMENU"}) keys.push_back(head + std::to_string(i));
    for (const std::string& k : keys) d.root()->clrpt(CoreStrg("SETUP"), CoreStrg(k.c_str()));
    return d.totxt(false, false).text();
  }
  std::mutex m_;
};

// norm: a state text as the document writer gives it (blanks around values).
inline std::string norm(const std::string& text) {
  CoreXml_ d;
  d.parse(CoreStrg(text.c_str()));
  return d.totxt(false, false).text();
}

// hostWith: a plug-in host's own state holding the inception `setup` (the
// SETUP node of a state document of all instances).
inline std::string hostWith(const std::string& setup) {
  return "<SETUP><KAVROPLUGIN><NAME>Duo</NAME><KAVROINCEPTION>" + setup + "</KAVROINCEPTION></KAVROPLUGIN></SETUP>";
}

// setcks: the state texts an instance was given, in order.
inline std::vector<std::string> setcks(const InstanceFake& f) {
  std::vector<std::string> v;
  for (const auto& c : f.calls())
    if (c.sw == "setck") v.push_back(c.text);
  return v;
}

// DefRig: a plug-in host's definition and the instances it makes: the host's
// scripting, a maker of the definition's instances (KeepFakes, the first one
// holding the set-up count and configuration name) that records what each was
// made from, and the definition check.
struct DefRig {
  // The definition's instances made so far and what they were made from.
  std::vector<std::shared_ptr<KeepFake>> made;
  std::vector<EngInit::EngDef> defs;
  std::mutex madelock;            // guards made, defs and checked
  int16_t defcount = 3;           // 16-bit 265 of the first new instance
  std::string name18 = "C:\\Sets\\Duo.xml";
  bool accept = true;             // the definition check's answer
  std::atomic<int> checks{0};
  std::string checked;            // the path the check was asked about
  bool own = false;               // the made instances keep their own part of a state only

  // host: scripts `h` as a plug-in host whose selected definition is
  // /presets/Sets/Duo.xml.
  static void host(InstanceFake& h) {
    h.bln[307] = true;
    h.ints[67] = 2;
    h.txt[308] = "/presets/Sets/Duo.xml";
    h.ints[44] = 48000;
    h.i16[48] = 7;
  }
  // makedef: the maker of the definition's instances, for EngInit.
  std::function<std::shared_ptr<InstanceApi>(const EngInit::EngDef&)> makedef() {
    return [this](const EngInit::EngDef& d) {
      auto k = std::make_shared<KeepFake>();
      nullSlots(*k);
      k->own = own;
      if (d.number == 1) {
        k->i16[265] = defcount;
        k->txt[18] = name18;
      }
      std::lock_guard<std::mutex> g(madelock);
      made.push_back(k);
      defs.push_back(d);
      return std::shared_ptr<InstanceApi>(k);
    };
  }
  // defok: the definition check, for EngInit.
  std::function<bool(InstanceApi&, const CoreStrg&)> defok() {
    return [this](InstanceApi&, const CoreStrg& path) {
      ++checks;
      std::lock_guard<std::mutex> g(madelock);
      checked = path.text();
      return accept;
    };
  }
};

// lastnumber: the instance number an instance was last given (16-bit 278).
inline int16_t lastnumber(const InstanceFake& f) {
  const auto s = sets(f, "setbh", 278);
  return s.empty() ? int16_t{0} : static_cast<int16_t>(s.back().value);
}

struct StateRig : DefRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  std::unique_ptr<CoreEngn> eng;

  // StateRig: an engine over `f`; with `host`, the last one is a plug-in
  // host whose definition is /presets/Sets/Duo.xml.
  StateRig(std::vector<std::shared_ptr<InstanceFake>> f, bool host, int16_t callmode = 0, bool check = true)
      : fakes(std::move(f)) {
    for (auto& x : fakes) {
      nullSlots(*x);
      x->i16[336] = callmode;
    }
    if (host) DefRig::host(*fakes.back());
    EngInit init;
    init.make = [this](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
    init.makedef = makedef();
    if (check) init.defok = defok();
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
