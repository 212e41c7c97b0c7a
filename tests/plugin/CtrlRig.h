#pragma once
// CtrlRig: a plug-in context over a scripted instance whose staged boot
// takes a given number of stages, a recording effect, and a handle whose
// display callback records its events.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/plugin/CtrlFace.h"
#include "tests/plugin/PctxRig.h"

// BootFake: command 144 runs one boot stage; bool 147 (done) holds once
// `total` stages ran; bool 148 (ok) fails from stage `failat` on.
class BootFake : public InstanceFake {
 public:
  std::atomic<int> stages{0};
  int total = 3;
  int failat = -1;

  void setbb(int32_t c, bool v, CoreCidx* ix) override {
    InstanceFake::setbb(c, v, ix);
    if (c == 144) ++stages;
  }
  bool getbb(int32_t c, CoreCidx* ix) override {
    const bool scripted = InstanceFake::getbb(c, ix);
    if (c == 147) return stages.load() >= total;
    if (c == 148) return failat < 0 || stages.load() < failat;
    return scripted;
  }
};

// FxFake: the effect as the controller sees it.
struct FxFake : CtrlFace {
  std::atomic<int> refreshes{0};
  void rfprm() override { ++refreshes; }
  double hostsr() override { return 44100.7; }
  int32_t hostbs() override { return 512; }
};

struct CtrlRig {
  PctxRig rig;
  std::shared_ptr<BootFake> boot = std::make_shared<BootFake>();
  FxFake fx;
  CoreCapi handle;
  CoreHndl<CorePctx> ctx;

  static std::mutex& eventlock() {
    static std::mutex m;
    return m;
  }
  static std::vector<int32_t>& events() {
    static std::vector<int32_t> e;
    return e;
  }
  static bool record(int64_t, int32_t event) {
    std::lock_guard<std::mutex> g(eventlock());
    events().push_back(event);
    return true;
  }

  // make: the context (call after scripting the instance).
  void make() {
    {
      std::lock_guard<std::mutex> g(eventlock());
      events().clear();
    }
    handle.context = 77;
    handle.callback = &record;
    ctx = rig.context(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), &handle);
  }

  CtrlRig() {
    nullSlots(*boot);
    boot->txt[361] = "NULL";
    rig.fakes[0] = boot;
  }

  std::vector<int32_t> seen() {
    std::lock_guard<std::mutex> g(eventlock());
    return events();
  }
};
