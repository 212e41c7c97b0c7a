#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/plugin/CoreMhst.h"
#include "tests/plugin/HostRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

namespace {

// Blocks every ~1 ms over four instances while another thread rebuilds the
// graph (reset, four nodes, resol) every 50 ms and a third asks for the
// latency. A block sees either no graph (silence) or the whole graph (gain
// 8), never a half-built one; an instance that throws ends its block as
// silence; blocks that did not fault allocate nothing.
TEST(CoreMhstThreadedTest, BlocksNeverOverlapGraphChanges) {
  HostRig r;
  r.add(2);
  r.add(2);
  r.add(2);
  PassFake& thrower = r.add(1);
  auto build = [&] {
    r.host.reset();
    for (int i = 0; i < 4; ++i) r.node(i, i, 0, 0);
    r.host.resol();
  };
  build();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> bad{0};
  std::atomic<int> allocating{0};
  std::atomic<int> full{0};
  std::thread audio([&] {
    const int frames = 128;
    Block<float> b(frames);
    const auto in = b.in;
    while (!stop.load()) {
      b.in = in;
      const int64_t faults = r.host.faults();
      AllocGuard g;
      r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = frames, .hostChannels = 2});
      g.disarm();
      if (g.count() != 0 && r.host.faults() == faults) allocating.fetch_add(1);
      const float o = b.out[1][frames - 1];
      const float want = 8 * in[1][frames - 1];
      if (o == want)
        full.fetch_add(1);
      else if (o != 0.0f)
        bad.fetch_add(1);
      blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread writer([&] {
    for (int k = 0; k < 30; ++k) {
      thrower.raise = (k % 3 == 1);
      build();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    thrower.raise = false;
  });
  std::thread reader([&] {
    while (!stop.load()) {
      r.host.latcc(false);
      r.host.latcy(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  writer.join();
  // Let the audio thread see the last graph working before stopping.
  const int seen = full.load();
  EXPECT_TRUE(until([&] { return full.load() > seen; }));
  stop = true;
  audio.join();
  reader.join();

  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(allocating.load(), 0);
  EXPECT_GT(r.host.faults(), 0);
  EXPECT_GT(full.load(), 0);
}

}  // namespace
