// A stretch job installing vectors while another thread ticks the tree: every
// kernel the tick leaves is wholly the old one or wholly the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/program/CoreTstr.h"
#include "engine/program/CoreNode.h"
#include "tests/program/NodeKit.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kLen = 1024;

// A root leaf of one slot mixing without smoothing (liquid amount 0) at the
// gain LFO1 sets, so each tick's output is the slot's vector pair times the
// gain; a changing gain makes every tick mix.
std::unique_ptr<CoreNode> root(NodeKit& kit, const std::vector<double>& v, std::vector<double*>& owned) {
  NodeSpec s;
  s.pos = {0.0};
  s.liqsrc = "-1";
  std::unique_ptr<CoreNode> n(kit.make(s));
  owned.push_back(kit.vec(kLen, [&](int i) { return v[i]; }));
  double* l = owned.back();
  owned.push_back(kit.vec(kLen, [&](int i) { return 0.5 * v[i]; }));
  n->shrvc(0, l, owned.back(), CoreStrg("v"), 0, 48000, 0, 0, nullptr, 0);
  n->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 1, CoreStrg("LFO1"), 0,
           0, 1);
  n->tsenab = 1;
  n->setln(kLen, -1, -1);
  return n;
}

TEST(NodeStretchThreadedTest, TickSeesWholeKernelsWhileAJobInstalls) {
  NodeKit kit;
  std::vector<double*> owned;
  const std::vector<double> sig = testsig::noise<double>(kLen, 11);
  // The two kernels the job alternates between, computed alone first.
  std::vector<std::vector<double>> kernels;
  kit.source("LFO1", 1.0);  // gain 1
  for (double x : {1.0, 0.5}) {
    std::unique_ptr<CoreNode> ref = root(kit, sig, owned);
    ref->tscmp(x);
    ref->tsins(x);
    ref->tick_(1, 0, 0);
    kernels.emplace_back(ref->curl, ref->curl + kLen);
    ref->frout();
  }
  ASSERT_NE(kernels[0], kernels[1]);

  std::unique_ptr<CoreNode> n = root(kit, sig, owned);
  CoreTstr::Job job;
  job.low = 0.5;
  job.mid = 0.75;
  job.high = 1.0;
  job.node = CoreHndl<CoreNode>(n.release());
  CoreNode* node = job.node.get();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; i < 400; ++i) {
      job.value = (i % 2 == 0) ? 1.0 : 0.0;  // ratios 1 and 0.5
      CoreTstr::tsrun(&job, nullptr);
    }
    stop = true;
  });
  // A tick that finds an installation under way keeps the kernel of the
  // tick before, so either gain may show, but always with a whole kernel.
  std::vector<std::vector<double>> whole;
  for (double g : {0.5, 0.75})
    for (const std::vector<double>& k : kernels) {
      whole.emplace_back(kLen);
      for (int32_t i = 0; i < kLen; ++i) whole.back()[i] = g * k[i];
    }
  int ticks = 0, bad = 0;
  std::vector<double> seen(kLen);
  while (!stop.load() || ticks < 10) {
    kit.source("LFO1", ticks % 2 == 0 ? 0.0 : 0.5);  // gains 0.5 and 0.75
    node->tick_(1, 0, 0);
    seen.assign(node->curl, node->curl + kLen);
    if (std::find(whole.begin(), whole.end(), seen) == whole.end()) ++bad;
    ++ticks;
  }
  worker.join();
  EXPECT_EQ(bad, 0) << "of " << ticks << " ticks";
  node->frout();
  job.node.reset();
  for (double* p : owned) kit.pool->giveb(p);
}

}  // namespace
