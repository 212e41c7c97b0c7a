// Kernel node tree: one element tick of a two-level tree (a root mixing 4 or
// 32 leaves of two slots each) at kernel lengths 4k, 16k and 64k, while the
// leaves' positions move every tick and once everything has settled, beside
// a plain loop of the same multiply-adds and a memcpy of the same bytes:
//   loop_us:      out = E x out + wa x A + wb x B per leaf, then the root's
//                 out = E x out + G x (sum of the leaves' outputs);
//   memcpy_us:    every vector and output the tick reads, copied once;
//   ratio:        tick / loop (aim 1.2 moving; settled under 0.3 x moving).
// The stretch step tscmp at ratios 0.5, 0.9 and 1.1 on one 16k stereo pair
// runs beside soxr_oneshot alone on the same pair at the same quality
// (SideBySide; ratio = ours / soxr, aim 1.2).
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/program/CoreNode.h"
#include "tests/program/NodeKit.h"

namespace {

int64_t cpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

struct Tree {
  NodeKit kit;
  std::unique_ptr<CoreNode> root;
  std::vector<double*> vecs;
  int32_t leaves, len;

  Tree(int32_t nleaves, int32_t n) : leaves(nleaves), len(n) {
    NodeSpec rs;
    rs.leaf = 0;
    for (int32_t k = 0; k < leaves; ++k) {
      NodeSpec ls;
      ls.pos = {0.0, 1.0};
      CoreNode* leaf = kit.make(ls);
      for (int32_t s = 0; s < 2; ++s) {
        double* l = kit.vec(len, [&](int i) { return std::sin(0.001 * i * (k + s + 1)); });
        double* r = kit.vec(len, [&](int i) { return std::cos(0.001 * i * (k + s + 1)); });
        vecs.push_back(l);
        vecs.push_back(r);
        leaf->shrvc(s, l, r, CoreStrg("v"), 0, 48000, 0, 0, nullptr, 0);
      }
      leaf->setct(1, -1.0, 1.0, CoreStrg("LFO1"), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0,
                  CoreStrg(""), 0, 0.0, 1.0);
      rs.pos.push_back(k);
      rs.kids.push_back(leaf);
    }
    root.reset(kit.make(rs));
    root->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0, CoreStrg(""), 0,
                0, 1);
    root->setln(len, -1, -1);
    root->linkc();
  }
  ~Tree() {
    root->frout();
    root.reset();
    for (double* p : vecs) kit.pool->giveb(p);
  }
};

// Loop: the same multiply-adds on plain arrays.
struct Loop {
  std::vector<std::vector<double>> in, out;  // per leaf: 4 inputs; per leaf + root: 2 outputs
  int32_t leaves, len;
  Loop(int32_t nleaves, int32_t n) : leaves(nleaves), len(n) {
    in.assign(static_cast<size_t>(4 * leaves), std::vector<double>(static_cast<size_t>(n), 0.25));
    out.assign(static_cast<size_t>(2 * leaves + 2), std::vector<double>(static_cast<size_t>(n), 0.0));
  }
  void run(double e, double wa, double wb, double g) {
    for (int32_t k = 0; k < leaves; ++k)
      for (int c = 0; c < 2; ++c) {
        double* o = out[static_cast<size_t>(2 * k + c)].data();
        const double* a = in[static_cast<size_t>(4 * k + c)].data();
        const double* b = in[static_cast<size_t>(4 * k + 2 + c)].data();
        for (int32_t i = 0; i < len; ++i) o[i] = e * o[i] + wa * a[i] + wb * b[i];
      }
    for (int c = 0; c < 2; ++c) {
      double* o = out[static_cast<size_t>(2 * leaves + c)].data();
      for (int32_t i = 0; i < len; ++i) o[i] *= e;
      for (int32_t k = 0; k < leaves; ++k) {
        const double* a = out[static_cast<size_t>(2 * k + c)].data();
        for (int32_t i = 0; i < len; ++i) o[i] += g * a[i];
      }
    }
  }
};

void BM_ElementTick(benchmark::State& state) {
  const int32_t leaves = static_cast<int32_t>(state.range(0));
  const int32_t len = static_cast<int32_t>(state.range(1));
  const bool moving = state.range(2) != 0;
  Tree tree(leaves, len);
  Loop loop(leaves, len);
  // Bytes a tick reads: the leaves' vectors and outputs and the root's output.
  const size_t bytes = static_cast<size_t>(6 * leaves + 2) * static_cast<size_t>(len) * sizeof(double);
  std::vector<char> src(bytes, 1), dst(bytes);
  double v = 0.25;
  tree.kit.source("LFO1", v);
  if (!moving)
    for (int i = 0; i < 100; ++i) tree.root->tick_(1, 0, 0);
  int64_t ta = 0, tb = 0, tc = 0;
  for (auto _ : state) {
    if (moving) {
      v = v > 0.7 ? 0.25 : v + 0.01;
      tree.kit.source("LFO1", v);
    }
    const int64_t t0 = cpuNs();
    tree.root->tick_(1, 0, 0);
    benchmark::ClobberMemory();
    const int64_t t1 = cpuNs();
    loop.run(0.5, 0.25 * v, 0.25 * (1 - v), 0.5);
    benchmark::ClobberMemory();
    const int64_t t2 = cpuNs();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
    const int64_t t3 = cpuNs();
    ta += t1 - t0;
    tb += t2 - t1;
    tc += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = static_cast<double>(ta) / 1000.0 / n;
  state.counters["loop_us"] = static_cast<double>(tb) / 1000.0 / n;
  state.counters["memcpy_us"] = static_cast<double>(tc) / 1000.0 / n;
  state.counters["ratio"] = static_cast<double>(ta) / static_cast<double>(tb);
  state.SetLabel(moving ? "moving" : "settled");
}
BENCHMARK(BM_ElementTick)
    ->ArgsProduct({{4, 32}, {4096, 16384, 65536}, {1, 0}})
    ->ArgNames({"leaves", "len", "moving"})
    ->Unit(benchmark::kMicrosecond);

void BM_Tscmp(benchmark::State& state) {
  const double x = static_cast<double>(state.range(0)) / 10.0;
  constexpr int32_t kLen = 16384;
  NodeKit kit;
  NodeSpec s;
  s.pos = {0.0};
  std::unique_ptr<CoreNode> node(kit.make(s));
  double* l = kit.vec(kLen, [](int i) { return std::sin(0.01 * i); });
  double* r = kit.vec(kLen, [](int i) { return std::cos(0.013 * i); });
  node->shrvc(0, l, r, CoreStrg("v"), 0, 48000, 0, 0, nullptr, 0);
  node->tsenab = 1;
  node->setln(kLen, -1, -1);
  const std::vector<double> inl(l, l + kLen), inr(r, r + kLen);
  std::vector<double> outl(kLen), outr(kLen);
  const int32_t in = x <= 1.0 ? kLen : static_cast<int32_t>(kLen / x);
  const size_t want = static_cast<size_t>(std::min(std::floor(in * x + 0.5), static_cast<double>(kLen)));
  SideBySide::run(
      state, "soxr", [&] { node->tscmp(x); },
      [&] {
        const void* ins[2] = {inl.data(), inr.data()};
        void* outs[2] = {outl.data(), outr.data()};
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        size_t done = 0;
        soxr_oneshot(48000.0, 48000.0 * x, 2, ins, static_cast<size_t>(in), nullptr, outs, want, &done, &io, &q,
                     &rt);
        benchmark::DoNotOptimize(done);
      });
  node->frout();
  node.reset();
  kit.pool->giveb(l);
  kit.pool->giveb(r);
}
BENCHMARK(BM_Tscmp)->Arg(5)->Arg(9)->Arg(11)->ArgName("ratio_x10")->Unit(benchmark::kMicrosecond);

}  // namespace
