// The standby switch against a running process entry: a block-entry double
// takes the process-entry lock at the start of every block, lets the instance
// take a pending standby request and then runs the crossfade mixing of a
// block. Every change of the standby cell a block sees must come with its
// fade armed in that same block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

struct BlockDouble {
  static constexpr int32_t kFrames = 256;
  CorePrcs& p;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::atomic<int64_t> changes{0};
  std::atomic<int64_t> unfaded{0};     // a changed cell with the fade idle
  std::atomic<int64_t> wrongfade{0};   // a change with the other fade
  std::atomic<int64_t> badmix{0};      // a mixed sample outside the two signals
  std::vector<double> bypass = std::vector<double>(kFrames, 1.0);
  std::vector<double> processed = std::vector<double>(kFrames, 0.0);
  std::vector<double> out = std::vector<double>(kFrames, 0.0);

  void run() {
    p.processentrylock()->acqre();
    int32_t prev = p.standbystate()->value();
    p.processentrylock()->relse();
    while (!stop.load()) {
      p.processentrylock()->acqre();
      p.sbtake();
      // The cell is read with the lock still held: the switch applies a
      // request nobody took under the same lock.
      const int32_t cell = p.standbystate()->value();
      const auto step = PrcsHooks::fdstep(p, kFrames);
      const int32_t n = step.frames, q = step.at;
      const int32_t kind = step.table == nullptr ? 0 : step.fadein ? 2 : 1;
      const double* table = step.table;
      p.processentrylock()->relse();
      if (cell != prev) {
        ++changes;
        if (kind == 0) ++unfaded;
        else if (kind != (cell != 0 ? 2 : 1)) ++wrongfade;
      }
      prev = cell;
      for (int32_t i = 0; i < n; ++i) {
        const double r = table[q - i];
        out[static_cast<std::size_t>(i)] = (1.0 - r) * bypass[static_cast<std::size_t>(i)] + r * processed[static_cast<std::size_t>(i)];
        if (!(out[static_cast<std::size_t>(i)] >= 0.0 && out[static_cast<std::size_t>(i)] <= 1.0)) ++badmix;
      }
      if (step.ended) PrcsHooks::fadedone(p);
      ++blocks;
      std::this_thread::yield();
    }
  }
};

}  // namespace

TEST(PrcsStbyThreaded, ToggleWhileBlocksRun) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<FADEINBYPASS>12000</FADEINBYPASS><FADEOUTBYPASS>12000</FADEOUTBYPASS>"));
  ASSERT_FALSE(p->failed());
  ASSERT_GT(p->sizing().fadeIn, 0);
  BlockDouble audio{*p};
  std::thread t([&] { audio.run(); });
  constexpr int kToggles = 1000;
  for (int k = 0; k < kToggles; ++k) p->smpby(k % 2 == 0 ? false : true, 0, true);
  audio.stop.store(true);
  t.join();
  EXPECT_EQ(audio.unfaded.load(), 0);
  EXPECT_EQ(audio.wrongfade.load(), 0);
  EXPECT_EQ(audio.badmix.load(), 0);
  // A request no block takes within the switch's wait is applied by the
  // switch itself, so a block thread the machine's load holds back may see
  // two toggles as none: blocks see every change at most once.
  EXPECT_GT(audio.changes.load(), 0);
  EXPECT_LE(audio.changes.load(), kToggles);
  EXPECT_EQ(p->standbystate()->value(), 1);
  EXPECT_EQ(PrcsHooks::standby(*p).request, -1);
}
