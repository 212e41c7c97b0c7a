#pragma once
// EngFixture: an engine object over scripted instances, with a recording
// processing host whose graph is the list of nodes added since its last
// reset (each node's instance runs once per block, in order).
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dsp/CoreLmod.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePool.h"
#include "tests/core/InstanceFake.h"

// FakeHost: records what the engine asks of its processing host.
class FakeHost : public MhstFace {
 public:
  struct Node {
    CoreEnst* entry;
    int32_t stage, in, out;
  };
  std::vector<Node> nodes;  // changed only under `lock`
  CoreSema lock;
  std::atomic<int> resets{0}, resols{0}, blocks{0};
  std::atomic<int> silentv{-1}, dbypsv{-1}, modev{-1000}, hldrlv{-1000};
  int32_t monitfade = -1, monitfactor = -1, monitwait = -1, period = -1, rate = -1;
  std::unique_ptr<CoreLmod> lmod;

  void reset() override {
    CoreLock g(lock);
    nodes.clear();
    ++resets;
  }
  void addnd(CoreEnst* e, int32_t stage, int32_t in, int32_t out, bool, bool, int32_t, bool, bool, int32_t,
             int32_t) override {
    CoreLock g(lock);
    nodes.push_back({e, stage, in, out});
  }
  void resol() override { ++resols; }
  void graph(const std::function<void()>& change) override {
    CoreLock g(lock);
    change();
  }
  int32_t latcy(bool align) override { return align ? 570 : 49; }
  int32_t latcc(bool align) override { return align ? 580 : 445; }
  void silent(bool on) override { silentv = on; }
  void dbyps(bool on) override { dbypsv = on; }
  void mode(int32_t v) override { modev = v; }
  void hldrl(int32_t v, bool) override { hldrlv = v; }
  void monit(int32_t fade, int32_t factor, int32_t wait) override {
    monitfade = fade;
    monitfactor = factor;
    monitwait = wait;
  }
  void brdcs(int32_t us, int32_t r) override {
    period = us;
    rate = r;
  }
  CoreLmod* xfade() override { return lmod.get(); }
  void procs(void* const* in, void* const* out, int32_t frames, bool replacing, int16_t level, double tempo,
             bool dbl, int16_t engch, int16_t) override {
    if (!lock.tryac()) return;  // a graph change is under way: skip
    struct Release {
      CoreSema& s;
      ~Release() { s.relse(); }
    } release{lock};
    ++blocks;
    for (const Node& n : nodes)
      n.entry->inst->prcss(in, out, frames, replacing, level, tempo, dbl, static_cast<uint16_t>(engch));
  }
};

// ThrowFake: a scripted instance whose audio block, typed get 999 and
// command 584 (after recording it) throw.
class ThrowFake : public InstanceFake {
 public:
  int32_t getbi(int32_t c, CoreCidx* ix) override {
    if (c == 999) throw std::runtime_error("instance failure");
    return InstanceFake::getbi(c, ix);
  }
  void setbv(int32_t c, CoreCidx* ix) override {
    InstanceFake::setbv(c, ix);
    if (c == 584) throw std::runtime_error("instance failure in command");
  }
  void prcss(void* const*, void* const*, int32_t, uint8_t, int16_t, double, uint8_t, uint16_t) override {
    throw std::runtime_error("instance failure in block");
  }
};

// NullSlots: scripts every routing slot name of `f` as "NULL".
inline void nullSlots(InstanceFake& f) { f.txt[276] = "NULL"; }

// Engine: an engine over `fakes` (all registered, in order) with a FakeHost.
struct EngRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  FakeHost* host = nullptr;
  std::unique_ptr<CoreEngn> eng;

  explicit EngRig(std::vector<std::shared_ptr<InstanceFake>> f, void (*sleep)(int32_t) = nullptr,
                  std::unique_ptr<CoreLmod> lmod = nullptr)
      : fakes(std::move(f)) {
    for (auto& x : fakes)
      if (x->txt.count(276) == 0) nullSlots(*x);
    auto h = std::make_unique<FakeHost>();
    h->lmod = std::move(lmod);
    host = h.get();
    EngInit init;
    init.host = std::move(h);
    init.rate = 48000;
    init.sleep = sleep;
    init.make = [this](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
    eng = std::make_unique<CoreEngn>(std::move(init));
    for (std::size_t i = 1; i < fakes.size(); ++i) eng->addin();
  }
};

inline std::vector<std::shared_ptr<InstanceFake>> makeFakes(int n) {
  std::vector<std::shared_ptr<InstanceFake>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_shared<InstanceFake>());
  return v;
}
