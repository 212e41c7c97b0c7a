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
