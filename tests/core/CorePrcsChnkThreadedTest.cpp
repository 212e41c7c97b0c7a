// Host chunk gets and restores, light chunks taken on another thread, GUI
// updates and audio blocks at once: every worker finishes (a watchdog
// catches a deadlock) and the locks end free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/LoadRig.h"

TEST(CorePrcsChnkThreaded, ChunksUpdatesAndBlocksTogether) {
  LoadRig rig;
  auto p = rig.running();
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(LoadRig::bootall(*p));

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::thread audio = LoadRig::audio(*p, stop, blocks);
  std::thread gui([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->updgu(k % 3 == 0 ? 44100 : 48000);
      std::this_thread::yield();
    }
  });
  std::thread params([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->sparm(static_cast<int16_t>(k % 12), (k % 10) / 10.0, true);
      std::this_thread::yield();
    }
  });
  // A second reader of light chunks (which carry the sample rate) while the
  // host thread's restores load programs.
  std::thread lights([&] {
    while (!stop.load()) {
      CoreStrg out("");
      p->getck(out, 1);
      std::this_thread::yield();
    }
  });
  auto host = std::async(std::launch::async, [&] {
    const std::string lightsel[2] = {
        "<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>",
        "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>-0.5</MIX1></PROGRAMLAZY></SETUP>"};
    for (int k = 0; k < 30; ++k) {
      CoreStrg out("");
      p->getck(out, k % 2);
      p->setck(out, out.size(), 0);
      const std::string& t = lightsel[k % 2];
      p->setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), k % 5 == 0 ? 1 : 0);
    }
    return true;
  });
  if (host.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "chunk calls did not finish: deadlock";
    std::_Exit(1);
  }
  EXPECT_TRUE(host.get());
  stop = true;
  audio.join();
  gui.join();
  params.join();
  lights.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(p->restoring.load(), 0);
  for (CoreSema* s : {p->proclock.get(), p->donelock.get(), p->chunklock.get(), &p->getcklock}) {
    ASSERT_TRUE(s->tryac());
    s->relse();
  }
}

// Ten thousand audio blocks at the product's one-attempt setting while a
// control thread reads full and light state chunks, storms parameters,
// changes programs through light chunks and refreshes the meters: every
// block returns (a watchdog catches a wait), and ThreadSanitizer, which runs
// this program in the test suite, reports nothing.
TEST(CorePrcsChnkThreaded, TenThousandBlocksWithControlCalls) {
  LoadRig rig;
  auto p = rig.running();
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(LoadRig::bootall(*p));
  p->audiowait = 0;
  constexpr int64_t kBlocks = 10000;
  std::atomic<int64_t> blocks{0};
  std::atomic<bool> done{false};
  auto audio = std::async(std::launch::async, [&] {
    std::vector<float> in(64, 0.25f), outL(64), outR(64);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outL.data(), outR.data()};
    for (int64_t b = 0; b < kBlocks; ++b) {
      p->prcss(ip, op, 64, 1, 0, 0.0, 0, 2);
      blocks.store(b + 1);
    }
    done = true;
    return true;
  });
  std::thread control([&] {
    const std::string select[2] = {
        "<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>",
        "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>-0.5</MIX1></PROGRAMLAZY></SETUP>"};
    for (int k = 0; !done.load(); ++k) {
      CoreStrg out("");
      p->getck(out, k % 2);
      for (int i = 0; i < 16; ++i) p->sparm(static_cast<int16_t>(i % 12), ((k + i) % 10) / 10.0, true);
      if (k % 8 == 0) {
        const std::string& t = select[(k / 8) % 2];
        p->setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), 0);
      }
      p->refreshreq.store(1);
      p->metrf();
    }
  });
  if (audio.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the audio thread stopped at block " << blocks.load() << ": it waited";
    std::_Exit(1);
  }
  EXPECT_TRUE(audio.get());
  control.join();
  EXPECT_EQ(blocks.load(), kBlocks);
  for (CoreSema* s : {p->proclock.get(), p->donelock.get(), p->chunklock.get(), &p->getcklock}) {
    ASSERT_TRUE(s->tryac());
    s->relse();
  }
}
