// Program control step: ctlstp of a loaded program (the FUN list in its
// fixed index table, 4 elements whose trees have 2 levels: a root over 2
// leaves of two slots each, 16k kernels) while the leaves' positions move
// every step and once everything has settled, beside a plain loop of the
// same work (SideBySide; ratio = ours / loop, aim 1.3 moving):
//   loop: per leaf out = E x out + wa x A + wb x B; per root
//         mix = E x mix + G x (sum of the leaves' outputs), then the mix
//         copied into the output set and its tail multiplied by the fade.
// A resting step of a program without trees is timed alone (aim under 5 us).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/program/CoreProg.h"
#include "tests/program/NodeKit.h"
#include "tests/program/ProgRig.h"

namespace {

constexpr int32_t kLen = 16384;
constexpr int32_t kFade = 256;
constexpr int32_t kElems = 4;
constexpr int32_t kLeaves = 2;

struct Loaded : ProgRig {
  std::unique_ptr<CoreProg> prog;
  NodeKit kit;
  std::vector<double> fade;
  std::vector<double*> owned;  // slot vectors: kept here, not shared

  explicit Loaded(bool trees) : prog(new CoreProg(args())) {
    kit.pool = prog->pool;
    kit.shrp = prog->respool;
    kit.msrc = prog->sources;
    for (int i = 0; i < kFade; ++i) fade.push_back(1.0 - (i + 1.0) / (kFade + 1.0));
    if (!trees) return;
    for (int16_t e = 0; e < kElems; ++e) add(e);
    prog->hloaded = kElems;
  }

  ~Loaded() {
    prog.reset();
    for (double* p : owned) pool->giveb(p);
  }

  void add(int16_t i) {
    CoreElem& e = *prog->elems.at(static_cast<uint32_t>(i));
    e.maxtail = kLen;
    e.iVtfadeout = e.iVtfadeoutext = kFade;
    e.fadeouttab = e.fadeouttabext = fade.data();
    prog->vecdim(i, kLen / 2, kLen);
    const int32_t cap = e.iVirmaxdim;
    NodeSpec rs;
    rs.leaf = 0;
    e.arr1 = CoreHndl<CoreArry<void>>(new CoreArry<void>());
    for (int32_t k = 0; k < kLeaves; ++k) {
      NodeSpec ls;
      ls.pos = {0.0, 1.0};
      CoreNode* leaf = kit.make(ls);
      for (int32_t s = 0; s < 2; ++s) {
        owned.push_back(kit.vec(cap, [&](int j) { return std::sin(0.001 * j * (k + s + 1)); }));
        owned.push_back(kit.vec(cap, [&](int j) { return std::cos(0.001 * j * (k + s + 1)); }));
        leaf->shrvc(s, owned[owned.size() - 2], owned.back(), CoreStrg("v"), i, 0, 0, 0, nullptr, 0);
      }
      leaf->setct(1, -1.0, 1.0, CoreStrg("LFO1"), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0,
                  CoreStrg(""), 0, 0.0, 1.0);
      rs.pos.push_back(k);
      rs.kids.push_back(leaf);
      e.arr1->append(leaf);
    }
    CoreNode* root = kit.make(rs);
    root->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0, CoreStrg(""), 0,
                0, 1);
    e.tree = CoreHndl<CoreNode>(root);
    e.flag = 1;
    prog->elset(i, 0, kLen);
    prog->rtsel(i, 0);
  }
};

// Loop: the same multiply-adds, copies and fade products on plain arrays.
struct Loop {
  std::vector<std::vector<double>> in, out, mix, cur;
  std::vector<double> fade;
  Loop() : fade(kFade, 0.5) {
    in.assign(kElems * kLeaves * 4, std::vector<double>(kLen, 0.25));
    out.assign(kElems * kLeaves * 2, std::vector<double>(kLen, 0.0));
    mix.assign(kElems * 2, std::vector<double>(kLen, 0.0));
    cur.assign(kElems * 2, std::vector<double>(kLen, 0.0));
  }
  void run(double e, double wa, double wb, double g) {
    for (int32_t el = 0; el < kElems; ++el) {
      for (int32_t k = 0; k < kLeaves; ++k)
        for (int c = 0; c < 2; ++c) {
          const size_t lk = static_cast<size_t>(el * kLeaves + k);
          double* o = out[2 * lk + c].data();
          const double* a = in[4 * lk + c].data();
          const double* b = in[4 * lk + 2 + c].data();
          for (int32_t i = 0; i < kLen; ++i) o[i] = e * o[i] + wa * a[i] + wb * b[i];
        }
      for (int c = 0; c < 2; ++c) {
        double* m = mix[static_cast<size_t>(2 * el + c)].data();
        for (int32_t i = 0; i < kLen; ++i) m[i] *= e;
        for (int32_t k = 0; k < kLeaves; ++k) {
          const double* a = out[static_cast<size_t>(2 * (el * kLeaves + k) + c)].data();
          for (int32_t i = 0; i < kLen; ++i) m[i] += g * a[i];
        }
        double* o = cur[static_cast<size_t>(2 * el + c)].data();
        std::copy(m, m + kLen, o);
        for (int32_t i = 0; i < kFade; ++i) o[kLen - kFade + i] *= fade[static_cast<size_t>(i)];
      }
    }
  }
};

void BM_Ctlstp(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  Loaded p(true);
  Loop loop;
  double v = 0.25;
  p.kit.source("LFO1", v);
  if (!moving)
    for (int i = 0; i < 200; ++i) p.prog->ctlstp(1, 256.0, 0.5, 120.0, 0, 0);
  SideBySide::run(
      state, "loop",
      [&] {
        if (moving) {
          v = v > 0.7 ? 0.25 : v + 0.01;
          p.kit.source("LFO1", v);
        }
        p.prog->ctlstp(1, 256.0, 0.5, 120.0, 0, 0);
      },
      [&] { loop.run(0.5, 0.25 * v, 0.25 * (1 - v), 0.5); });
  state.SetLabel(moving ? "moving" : "resting");
}
BENCHMARK(BM_Ctlstp)->Arg(1)->Arg(0)->ArgName("moving")->Unit(benchmark::kMicrosecond);

void BM_CtlstpNoTrees(benchmark::State& state) {
  Loaded p(false);
  for (auto _ : state) {
    p.prog->ctlstp(1, 256.0, 0.5, 120.0, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CtlstpNoTrees)->Unit(benchmark::kMicrosecond);

}  // namespace
