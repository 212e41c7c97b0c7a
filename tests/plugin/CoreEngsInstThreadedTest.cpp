// Re-instantiation while audio blocks run: the old instances keep playing
// while the new ones are built, the swap holds audio off, and the set ends
// complete with its inception restored.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/plugin/StateRig.h"
#include "tests/support/Until.h"

TEST(CoreEngsInstThreaded, RebuildWhileAudioRuns) {
  const std::string inception =
      "<SETUP><MULTI>3</MULTI><SETUP2><SETUP><A>two</A></SETUP></SETUP2><KAVROPLUGIN>3</KAVROPLUGIN></SETUP>";
  const std::string host = hostWith(inception);
  for (int16_t mode : {int16_t{0}, int16_t{2}}) {
    SCOPED_TRACE(mode == 0 ? "broadcast" : "serial");
    StateRig rig(keepFakes({"<SETUP/>", host}), true, mode);
    rig.defcount = 2;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
      float l[64] = {}, r[64] = {};
      float* ins[2] = {l, r};
      float* outs[2] = {l, r};
      while (!stop.load()) {
        rig.eng->prcss(BlockCtx{.in = reinterpret_cast<void**>(ins),
                                .out = reinterpret_cast<void**>(outs),
                                .frames = 64,
                                .hostChannels = 2,
                                .level = 1,
                                .tempo = 120.0});
        blocks.fetch_add(1);
      }
    });
    // The audio thread is stopped and joined whatever the waits answer.
    EXPECT_TRUE(until([&] { return blocks.load() >= 10; }));
    for (int round = 0; round < 3; ++round) rig.eng->setbv(352, nullptr, -1);
    const int64_t at = blocks.load();
    EXPECT_TRUE(until([&] { return blocks.load() >= at + 10; }));
    stop.store(true);
    audio.join();
    ASSERT_EQ(rig.eng->count(), 3);
    EXPECT_EQ(rig.eng->inst(2), rig.fakes[1].get());
    ASSERT_EQ(rig.made.size(), 6u);
    // The last set built is the one in place, its second instance restored.
    EXPECT_EQ(rig.eng->inst(0), rig.made[4].get());
    EXPECT_EQ(rig.eng->inst(1), rig.made[5].get());
    EXPECT_EQ(rig.made[5]->state(), "<SETUP><A> two </A></SETUP>");
  }
}
