// Cost of one control step of the modulation stages a program runs every
// control period: 2 dynamics modules, 24 blender stages (a fake operation that
// only copies its inputs) and a gain-pad stage of 4 entries, with the inputs
// resting (the blenders skip their parameter functions) and changing on every
// step. The last benchmark times both kinds of step side by side and reports
// the resting/changing ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/modulation/CoreBlnd.h"
#include "engine/modulation/CoreDnm_.h"
#include "engine/modulation/CoreGpad.h"

namespace {

void copyParm(CoreMtxr::Opblk* op) {
  op->c[0] = op->a;
  op->c[1] = op->b;
}
void addSmpl(CoreMtxr::Opblk* op, double* l, double* r) {
  *l += op->c[0];
  *r += op->c[1];
}

constexpr int kBlenders = 24;

struct Stages {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreMtxr> ops{new CoreMtxr(1)};
  std::vector<std::unique_ptr<CoreDnm_>> dnms;
  std::vector<std::unique_ptr<CoreBlnd>> blnds;
  CoreGpad pad{reg};
  int tick = 0;

  Stages() {
    *ops->entries.at(0) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg("copy"), CoreStrg("c"), &copyParm, &addSmpl));
    for (const char* n : {"DNM1", "DNM2"}) {
      const CoreStrg name(n);
      dnms.emplace_back(new CoreDnm_(name, reg, reg->find_(name, name)));
      dnms.back()->setsr(CoreStrg("LFO4"), CoreStrg("LFO1"), true, CoreStrg("LFO3"), true, 3, 20, -1);
    }
    for (int i = 0; i < kBlenders; ++i) {
      const CoreStrg name = CoreStrg(i < 12 ? "BLENDER" : "INPUTBLENDER") + CoreStrg(i % 12 + 1);
      blnds.emplace_back(new CoreBlnd(name, ops, reg));
      blnds.back()->setup(CoreStrg("LFO1"), CoreStrg("LFO2"), CoreStrg("copy"), CoreStrg(i % 2 ? "LFO3" : "NULL"));
    }
    for (const char* src : {"LFO1", "LFO2", "LFO3", "ON"}) pad.addpd(0.5, CoreStrg(src));
    move(false);
  }

  // move: set the sources; changing ones take a new value on every call.
  void move(bool changing) {
    const double x = changing ? ((++tick & 1) != 0 ? 0.25 : 0.5) : 0.5;
    reg->slotn(1)->value.store(x);
    reg->slotn(2)->value.store(-x);
    reg->slotn(3)->value.store(x * 0.5);
    reg->slotn(4)->value.store(-0.75);
  }

  void step() {
    for (auto& d : dnms) d->run();
    for (auto& b : blnds)
      if (b->enabled) b->evalu(b->avar->value(), b->bvar->value());
    pad.evalu();
    benchmark::DoNotOptimize(*pad.lcell());
  }
};

void BM_ControlStep(benchmark::State& state) {
  Stages s;
  const bool changing = state.range(0) != 0;
  for (auto _ : state) {
    s.move(changing);
    s.step();
  }
  state.SetLabel(changing ? "changing" : "resting");
}
BENCHMARK(BM_ControlStep)->Arg(0)->Arg(1);

// Both kinds of step timed in turn, 1000 steps each per iteration.
void BM_RestingOverChanging(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Stages s;
  double resting = 0.0, changing = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      s.move(false);
      s.step();
    }
    auto t1 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      s.move(true);
      s.step();
    }
    auto t2 = Clock::now();
    resting += std::chrono::duration<double, std::nano>(t1 - t0).count();
    changing += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double steps = static_cast<double>(state.iterations()) * 1000.0;
  state.counters["resting_ns"] = resting / steps;
  state.counters["changing_ns"] = changing / steps;
  state.counters["ratio"] = changing > 0.0 ? resting / changing : 0.0;
}
BENCHMARK(BM_RestingOverChanging);

}  // namespace
