#pragma once
// EngFixture: an engine object over scripted instances, with its own
// processing host.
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
#include "tests/support/AllocGuard.h"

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
  void prcss(const BlockCtx&) override {
    throw std::runtime_error("instance failure in block");
  }
};

// NullSlots: scripts every routing slot name of `f` as "NULL".
inline void nullSlots(InstanceFake& f) { f.txt[276] = "NULL"; }

// Engine: an engine over `fakes` (all registered, in order).
struct EngRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  CoreMhst* host = nullptr;
  std::unique_ptr<CoreEngn> eng;

  explicit EngRig(std::vector<std::shared_ptr<InstanceFake>> f, void (*sleep)(int32_t) = nullptr)
      : fakes(std::move(f)) {
    for (auto& x : fakes)
      if (x->txt.count(276) == 0) nullSlots(*x);
    EngInit init;
    init.sleep = sleep;
    init.make = [this](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
    eng = std::make_unique<CoreEngn>(std::move(init));
    host = eng->host();
    for (std::size_t i = 1; i < fakes.size(); ++i) eng->addin();
  }
};

inline std::vector<std::shared_ptr<InstanceFake>> makeFakes(int n) {
  std::vector<std::shared_ptr<InstanceFake>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_shared<InstanceFake>());
  return v;
}

// guardedBlock: one replacing block of 64 silent double frames through the
// engine; answers how many allocations the calling thread made in it.
inline int64_t guardedBlock(CoreEngn& eng) {
  double l[64] = {}, r[64] = {};
  double* ins[2] = {l, r};
  double* outs[2] = {l, r};
  AllocGuard guard(AllocGuard::Scope::Thread);
  eng.prcss(BlockCtx{.in = reinterpret_cast<void**>(ins),
                     .out = reinterpret_cast<void**>(outs),
                     .frames = 64,
                     .format = SampleFormat::f64,
                     .hostChannels = 2,
                     .level = 1,
                     .tempo = 120.0});
  guard.disarm();
  return guard.count();
}
