// Costs of the control-rate modulation paths: a modulated variable's value
// against the same expression on a plain double, and a control's normalised
// write alone and with four threads writing the same control. The ratio of
// the first pair is the cost the slot handle and the flush add.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "engine/modulation/CoreCntl.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"

namespace {

void BM_MvarValue(benchmark::State& state) {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreMvar var(CoreStrg("LFO1 Rate"), CoreStrg("LFO1 Rate"), CoreStrg("Hz"), 0.0, 24.0, reg, CoreStrg("LFO1"));
  var.setsr(CoreStrg("LFO2"), 0.0, 24.0);
  reg->slotn(2)->value.store(0.3);
  for (auto _ : state) benchmark::DoNotOptimize(var.value());
}
BENCHMARK(BM_MvarValue);

// The bare expression: the same mapping and zero-or-denormal flush on a
// double the compiler cannot keep in a register.
void BM_BareExpression(benchmark::State& state) {
  double s = 0.3, range = 24.0, min = 0.0, last = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s);
    double v = ((s + 1.0) * 0.5) * range + min;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x7FF0000000000000ull) == 0) v = 0.0;
    last = v;
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_BareExpression);

CoreCntl* shared = nullptr;

CoreCntl* makeControl(const CoreHndl<CoreMsrc>& reg) {
  auto* c = new CoreCntl(CoreStrg("MIX1"), -1.0, 1.0, CoreStrg("Mix 1"), CoreStrg(""), reg->slotn(19), 0.0, true,
                         CoreHndl<BlinkWave>(new BlinkWave), false, 0.0);
  c->setns(CoreStrg("0;10;20"), 0);
  c->seten(CoreStrg("0;0.5;1"), 0, CoreStrg("1;2;3"), CoreStrg(""), CoreStrg(""));
  c->setrw(0.0, true, true, false);
  return c;
}

void BM_SetnmAlone(benchmark::State& state) {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreCntl> c{makeControl(reg)};
  double x = 0.0;
  for (auto _ : state) {
    c->setnm(x, true);
    x = x < 1.0 ? x + 0.125 : 0.0;
  }
}
BENCHMARK(BM_SetnmAlone);

// Four threads write one control; the time is per call and thread.
void BM_SetnmFourWriters(benchmark::State& state) {
  static CoreHndl<CoreMsrc>* reg = nullptr;
  if (state.thread_index() == 0) {
    reg = new CoreHndl<CoreMsrc>(new CoreMsrc);
    shared = makeControl(*reg);
  }
  double x = 0.125 * state.thread_index();
  for (auto _ : state) {
    shared->setnm(x, true);
    x = x < 1.0 ? x + 0.125 : 0.0;
  }
  if (state.thread_index() == 0) {
    delete shared;
    delete reg;
  }
}
BENCHMARK(BM_SetnmFourWriters)->Threads(4)->UseRealTime();

}  // namespace
