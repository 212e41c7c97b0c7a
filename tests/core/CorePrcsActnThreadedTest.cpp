// Action chains on the requester's thread while the host runs audio blocks
// and the controller runs control steps: every chain ends (a watchdog catches
// a deadlock), the audio thread keeps producing blocks and the locks end free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/ActnRig.h"
#include "tests/support/Until.h"
#include "tests/core/PrcsHooks.h"

TEST(CorePrcsActnThreaded, ChainsControlStepsAndBlocksTogether) {
  ActnRig rig;
  auto p = rig.boot("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FASTBOOT>1</FASTBOOT><OTIMED>3</OTIMED>"
                    "<DSPBUFFER>1024</DSPBUFFER>",
                    false);
  ASSERT_FALSE(p->failed());
  rig.put(0, "Rom");
  rig.put(1, "One");
  rig.put(5, "Five");
  // The audio thread gives out a silent block when a lock is held past its bound. A large bound
  // makes it wait for a chain instead.
  PrcsHooks::audiowait(*p, 20000);
  ASSERT_TRUE(LoadRig::bootall(*p));
  p->selpr(1, false, false, false, false, true);

  // Both are declared ahead of the threads that use them and outlive the joins below.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::thread audio = LoadRig::audio(*p, stop, blocks);
  std::thread control([&] {
    while (!stop.load()) {
      p->ctlrf();
      std::this_thread::yield();
    }
  });
  using Keys = std::vector<std::pair<std::string, std::string>>;
  // The two moves undo each other, 5 to 6 and back, so slot 5 is filled again for the next round.
  const std::vector<Keys> chains = {
      {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "5"}},
      {{"NEXTSTEP", "READPROGRAMNOMEMORY"}, {"NEWPROGRAM", "1"}},
      {{"NEXTSTEP", "READPROGRAMGAINNOMEMORY"}, {"NEWPROGRAM", "5"}},
      {{"NEXTSTEP", "CHANGEMONO"}, {"BVFORCEMONO", "1"}, {"NEWPROGRAM", "5"}},
      {{"NEXTSTEP", "SAVEPROGRAM"}},
      {{"NEXTSTEP", "OVERWRITEMEMORYLOC"}, {"OLDPROGRAM", "5"}, {"NEWPROGRAM", "6"}},
      {{"NEXTSTEP", "OVERWRITEMEMORYLOC"}, {"OLDPROGRAM", "6"}, {"NEWPROGRAM", "5"}},
      {{"NEXTSTEP", "READPROGRAMSKIPINIT"}, {"NEWPROGRAM", "1"}},
      {{"NEXTSTEP", "DELAYEDCHUNK"}},
      {{"NEXTSTEP", "END"}},
  };
  // Runs on a thread of its own so that the test thread can time it.
  auto requester = std::async(std::launch::async, [&] {
    int ended = 0;
    for (int round = 0; round < 3; ++round) {
      for (const Keys& k : chains) {
        // A deferred restore for the DELAYEDCHUNK step to take.
        const std::string delayed =
            "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>";
        // Done before every chain, so handing over a chunk also competes with the audio and
        // control threads.
        p->setck(CoreStrg(delayed.c_str()), static_cast<int32_t>(delayed.size()), 1);
        ActnRig::post(*p, k);
        ended += ActnRig::poll(*p).ended ? 1 : 0;
      }
    }
    return ended;
  });
  if (requester.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "action chains did not finish: deadlock";
    // Leaves without destructors: the future of an async task waits for its thread, so a normal
    // return would hang on the same deadlock.
    std::_Exit(1);
  }
  const int ended = requester.get();
  // Counted from here, so the ten further blocks must come after the last chain.
  const int64_t seen = blocks.load();
  // The audio path still runs once the chains are done.
  EXPECT_TRUE(until([&] { return blocks.load() > seen + 10; }));
  stop = true;
  audio.join();
  control.join();
  // Ten chains in three rounds give 30; a chain that ran out of polls is missing from the sum.
  EXPECT_EQ(ended, 3 * static_cast<int>(chains.size()));
  EXPECT_EQ(p->bypassstate()->value(), 0);
  // Tried after the joins, when no thread can be holding a lock for a moment.
  for (CoreSema* s : {p->processinglock().get(), p->jobdonelock().get(), p->chunkslock().get(), &PrcsHooks::chunkgetlock(*p)}) {
    ASSERT_TRUE(s->tryac());
    s->relse();
  }
}
