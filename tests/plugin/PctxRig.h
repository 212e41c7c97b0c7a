#pragma once
// PctxRig: the makers of a plug-in context over scripted instances: the
// engine object (instances made on demand, each a fresh InstanceFake unless
// the test scripted one), a skin model the test may fill, and a remote
// connection that records what it was asked.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/plugin/CorePctx.h"
#include "tests/plugin/EngFixture.h"
#include "tests/plugin/LeastDsif.h"

// EngPeek: an engine object whose parameter routing tables can be read and
// whose destruction is reported.
class EngPeek : public CoreEngn {
 public:
  EngPeek(EngInit init, std::function<void()> gone) : CoreEngn(std::move(init)), gone_(std::move(gone)) {}
  ~EngPeek() override {
    if (gone_) gone_();
  }
  std::shared_ptr<const CorePtbl> peek() { return tables(); }

 private:
  std::function<void()> gone_;
};

// SkinPeek: a skin model whose destruction is reported.
class SkinPeek : public CoreSkin {
 public:
  SkinPeek(SkinArgs a, std::function<void()> gone) : CoreSkin(std::move(a)), gone_(std::move(gone)) {}
  ~SkinPeek() override {
    if (gone_) gone_();
  }

 private:
  std::function<void()> gone_;
};

struct PctxRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  EngPeek* eng = nullptr;          // the engine made last
  int engines = 0;                 // engines made
  PctxEngine engargs;              // what the engine was made from
  SkinArgs skinargs;               // what the skin was made from
  std::function<void(CoreSkin&)> fill;  // fills the skin model once made
  std::vector<PctxRemote> remotes;      // remote connections asked for
  bool remoteUp = true;
  bool remoteThrows = false;
  std::vector<std::string> gone;  // teardown order ("engine", "skin")
  // What the display was made with (its flags only: the rig holds no
  // handle that would outlive the context).
  struct {
    bool made = false, active = false, follow = false;
  } dsif;
  std::mutex gonelock;

  explicit PctxRig(int n = 1) {
    for (int i = 0; i < n; ++i) addfake();
    // No remote server unless a test names one.
    fakes[0]->txt[361] = "NULL";
  }

  std::shared_ptr<InstanceFake> addfake() {
    auto f = std::make_shared<InstanceFake>();
    nullSlots(*f);
    fakes.push_back(f);
    return f;
  }

  void note(const char* what) {
    std::lock_guard<std::mutex> g(gonelock);
    gone.emplace_back(what);
  }

  PctxMake make() {
    PctxMake m;
    m.engine = [this](const PctxEngine& a) {
      engargs = a;
      EngInit init;
      init.make = [this](int32_t k) {
        while (fakes.size() < static_cast<std::size_t>(k)) addfake();
        return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(k - 1)]);
      };
      eng = new EngPeek(std::move(init), [this] { note("engine"); });
      ++engines;
      return CoreHndl<CoreEngn>(eng);
    };
    m.skin = [this](SkinArgs a) {
      skinargs = a;
      // A model the test fills holds a layout of its own (ownlay).
      if (fill) a.unshared = 1;
      auto* s = new SkinPeek(std::move(a), [this] { note("skin"); });
      if (fill) fill(*s);
      return CoreHndl<CoreSkin>(s);
    };
    m.remote = [this](CoreEngn&, const PctxRemote& r) {
      remotes.push_back(r);
      if (remoteThrows) throw std::runtime_error("no server");
      return remoteUp;
    };
    m.display = [this](const DsifArgs& a) {
      dsif.made = true;
      dsif.active = a.active;
      dsif.follow = a.follow;
      return LeastDsif::make(a);
    };
    return m;
  }

  // context: a context over this rig's makers.
  CoreHndl<CorePctx> context(CoreStrg a = CoreStrg("/cfg/"), int32_t rate = 48000, CoreStrg b = CoreStrg("Duo"),
                             CoreCapi* handle = nullptr, uint8_t attach = 0) {
    return CoreHndl<CorePctx>(new CorePctx(a, rate, b, nullptr, nullptr, handle, attach, make()));
  }

  // sets: the recorded setbs/setbi/... calls of one fake with a code.
  static std::vector<InstanceFake::Call> callsOf(const InstanceFake& f, const std::string& sw, int32_t code) {
    std::vector<InstanceFake::Call> out;
    for (const auto& c : f.calls())
      if (c.sw == sw && c.code == code) out.push_back(c);
    return out;
  }
};
