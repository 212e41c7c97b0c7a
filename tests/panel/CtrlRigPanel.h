#pragma once
// CtrlRigPanel: the controller's test rig on the panel side: an instance
// answering every get as a function of (code, index, sub-index), an
// effect that records the editor data blocks it is handed, and a sleeper
// that records what the loop asked for.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/plugin/CorePpwr.h"
#include "tests/plugin/CtrlRig.h"

// FnFake: every get answers f(switch, code, index, sub) unless the scripted
// tables name the code.
class FnFake : public BootFake {
 public:
  std::function<double(char, int32_t, int32_t, int32_t)> f;
  // live: f answers only once set (the context is made from the tables).
  std::atomic<bool> live{false};

  double getbd(int32_t c, CoreCidx* ix) override { return ans('d', c, ix, BootFake::getbd(c, ix)); }
  int getbi(int32_t c, CoreCidx* ix) override { return static_cast<int>(ans('i', c, ix, BootFake::getbi(c, ix))); }
  int16_t getbh(int32_t c, CoreCidx* ix) override {
    return static_cast<int16_t>(ans('h', c, ix, BootFake::getbh(c, ix)));
  }
  bool getbb(int32_t c, CoreCidx* ix) override { return ans('b', c, ix, BootFake::getbb(c, ix) ? 1 : 0) != 0; }
  // xyb: the XY-scope buffers of the instance's program (none: no program).
  std::vector<CoreHndl<CoreXy_b>> xyb;
  CoreHndl<CoreXy_b> xybuf(int16_t i) override {
    return i >= 0 && static_cast<std::size_t>(i) < xyb.size() ? xyb[static_cast<std::size_t>(i)] : CoreHndl<CoreXy_b>();
  }
  void getab(int32_t c, CoreFtab<bool>& t) override {
    BootFake::getab(c, t);
    if (!f || !live.load()) return;
    for (std::size_t i = 0; i < t.vals.size(); ++i) t.vals[i] = f('a', c, static_cast<int32_t>(i), -1) != 0;
  }

 private:
  double ans(char sw, int32_t c, CoreCidx* ix, double scripted) {
    if (!f || !live.load()) return scripted;
    const double v = f(sw, c, ix != nullptr ? ix->index : -1, ix != nullptr ? ix->sub : -1);
    return v == kScripted ? scripted : v;
  }

 public:
  // kScripted: f's answer for "use the scripted tables".
  static constexpr double kScripted = -12345.0;
};

// MsgFx: the effect with a message interface that keeps the blocks.
struct MsgFx : FxFake, CorePpwr {
  std::mutex m;
  std::vector<std::vector<uint8_t>> blocks;
  int notes = 0;
  CorePpwr* msgs() override { return this; }
  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    if (id != 100102) return kRefused;
    std::lock_guard<std::mutex> g(m);
    const auto* p = static_cast<const uint8_t*>(data);
    blocks.emplace_back(p, p + size);
    return kDone;
  }
  void notfy(int32_t key) override {
    std::lock_guard<std::mutex> g(m);
    if (key == 100102) ++notes;
  }
};

// FnRig: CtrlRig over an FnFake and the message-keeping effect.
struct FnRig : CtrlRig {
  std::shared_ptr<FnFake> fn = std::make_shared<FnFake>();
  MsgFx mfx;
  FnRig() {
    nullSlots(*fn);
    fn->txt[361] = "NULL";
    rig.fakes[0] = fn;
    boot = fn;
  }
};
