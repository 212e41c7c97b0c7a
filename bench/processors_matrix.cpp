// Cost per sample of the stereo matrix operations and the routing copies,
// each side by side with a plain memcpy of the same samples: a blender stage
// running a gain operation and a mid/side operation over a block (one call
// through the sample function per pair), the "basicblender" sum mode, and
// the routing registry's "swap", "true dummy replacing" and "fastgain+-" on
// stereo double and float blocks. Each reports ours / memcpy as `ratio`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/modulation/CoreBlnd.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/CoreRter.h"
#include "engine/processors/MtxrOps.h"
#include "engine/processors/ProcBlender.h"

namespace {

constexpr int32_t kBlock = 512;

// memcpyPair: the reference: copying both channels of a block.
template <class T>
struct Pair {
  std::vector<T> l = std::vector<T>(kBlock, T(0.25)), r = std::vector<T>(kBlock, T(-0.5));
  std::vector<T> ol = std::vector<T>(kBlock), orr = std::vector<T>(kBlock);
  void memcpyPair() {
    std::memcpy(ol.data(), l.data(), sizeof(T) * kBlock);
    std::memcpy(orr.data(), r.data(), sizeof(T) * kBlock);
    benchmark::DoNotOptimize(ol.data());
    benchmark::DoNotOptimize(orr.data());
  }
};

void BM_MatrixOp(benchmark::State& state) {
  static const char* const kOps[] = {"stereo gain", "ms dyns", "stereo pan"};
  const char* name = kOps[state.range(0)];
  CoreHndl<CoreMsrc> reg(new CoreMsrc());
  CoreBlnd stage(CoreStrg("B"), MtxrOps::make(), reg);
  stage.setup(CoreStrg(""), CoreStrg(""), CoreStrg(name), CoreStrg("NULL"));
  stage.evalu(0.3, -0.2);
  Pair<double> p;
  SideBySide::run(
      state, "memcpy",
      [&] {
        for (int32_t k = 0; k < kBlock; ++k) stage.procs(p.l[k], p.r[k]);
        benchmark::DoNotOptimize(p.l.data());
      },
      [&] { p.memcpyPair(); });
  state.SetLabel(name);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MatrixOp)->DenseRange(0, 2)->ArgName("op");

void BM_BlenderSum(benchmark::State& state) {
  CoreMstb s;
  s.msrc = CoreHndl<CoreMsrc>(new CoreMsrc());
  *s.consts.at(0) = kBlock;
  *s.consts.at(1) = 2;
  const CoreHndl<CoreMdef> def = ProcBlender::def("basicblender");
  def->init(&s);
  std::vector<std::vector<double>> ch(4, std::vector<double>(kBlock, 0.125));
  double* w[6] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), nullptr, nullptr};
  Pair<double> p;
  SideBySide::run(
      state, "memcpy",
      [&] {
        def->process(&s, w, kBlock, def.get());
        benchmark::DoNotOptimize(w[0]);
      },
      [&] { p.memcpyPair(); });
  def->release(&s, def.get());
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BlenderSum);

template <class T>
void routing(benchmark::State& state) {
  static const char* const kSteps[] = {"swap", "true dummy replacing", "fastgain+-"};
  const char* name = kSteps[state.range(0)];
  const CoreRter reg;
  CoreRter::Op* op = reg.op(reg.find(CoreStrg(name)));
  Pair<T> p;
  void* a[2] = {p.l.data(), p.r.data()};
  void* b[2] = {p.ol.data(), p.orr.data()};
  const CoreRtsp step{0, 1, -1.0, 0, 1};
  CoreRtrc rec;
  rec.a = a;
  rec.b = b;
  rec.frames = kBlock;
  rec.dbl = sizeof(T) == sizeof(double) ? 1 : 0;
  rec.c = 2;
  rec.step = &step;
  rec.achans = rec.bchans = 2;
  SideBySide::run(
      state, "memcpy",
      [&] {
        op(&rec);
        benchmark::DoNotOptimize(p.ol.data());
      },
      [&] { p.memcpyPair(); });
  state.SetLabel(name);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
void BM_RoutingDouble(benchmark::State& state) { routing<double>(state); }
void BM_RoutingFloat(benchmark::State& state) { routing<float>(state); }
BENCHMARK(BM_RoutingDouble)->DenseRange(0, 2)->ArgName("step");
BENCHMARK(BM_RoutingFloat)->DenseRange(0, 2)->ArgName("step");

}  // namespace
