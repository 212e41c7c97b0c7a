// The DL analysis on three threads: the audio thread feeding blocks while
// another selects and asks for results and a third changes the rate, then
// closes. Run under ThreadSanitizer too. And a slow result asked for on
// another thread: blocks fed meanwhile are captured (or skipped while the
// capture lock is held), never waiting for it.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/CoreDlan.h"
#include "tests/documents/FsysFixture.h"
#include "tests/dsp/DlRig.h"
#include "tests/dsp/DlSelectRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"

namespace {

class DlThreads : public FsysFixture {};

TEST_F(DlThreads, FeedAgainstSelectResultRateAndClose) {
  put("data/dl.bin", v3(dlrig::entries(dlrig::romxml(dlrig::keys()), dlrig::fileText(TV_DLMODEL_PATH))));
  CoreHndl<CoreDlan> a(new CoreDlan(CoreStrg((dir() + "data/dl.bin").c_str()), -6.0, 40000, pool,
                                    CoreHndl<CoreModh>(new CoreModh()), {dir() + "data"}));
  ASSERT_TRUE(a->enabled());
  a->setsr(1000);
  std::atomic<bool> stop{false};
  std::atomic<int> results{0};
  std::thread audio([&] {
    std::vector<float> x(16);
    int k = 0;
    while (!stop.load()) {
      for (size_t i = 0; i < x.size(); ++i) x[i] = (++k % 40 < 12) ? 0.9f : 0.01f;
      const void* in[2] = {x.data(), x.data()};
      a->feed_(in, 16, false, 2);
    }
  });
  std::thread control([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      a->selct(CoreStrg(i % 5 == 4 ? "Cellar" : "Room"));
      if (a->rsult().size() > 0) ++results;
    }
  });
  std::thread rate([&] {
    for (int i = 0; i < 50; ++i) {
      a->setsr(i % 2 ? 1000 : 2000);
      std::this_thread::yield();
    }
    a->close();
  });
  rate.join();
  control.join();
  stop = true;
  audio.join();
  EXPECT_FALSE(a->enabled());
  EXPECT_EQ(std::string(a->rsult().text()), "");
}

TEST_F(DlSelect, FeedAllocatesNothingAndNeverWaitsOnASlowResult) {
  CoreHndl<CoreDlan> a = slow("data/slow.bin");
  ASSERT_TRUE(a->selct(CoreStrg("Room")));
  std::vector<float> x(256, 0.9f);
  const void* in[2] = {x.data(), x.data()};
  EXPECT_NO_ALLOC(a->feed_(in, 256, false, 2));
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_NE(std::string(a->rsult().text()), "");
    done = true;
  });
  // While the prediction runs, blocks go on being captured.
  int blocks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the result never came";
      break;
    }
    a->feed_(in, 10, false, 2);
    ++blocks;
    std::this_thread::yield();
  }
  t.join();
  // A feed that waited for the result would let one or two blocks through;
  // a loaded machine still feeds dozens while the slow model runs.
  EXPECT_GT(blocks, 10);
  EXPECT_LT(a->skips(), blocks / 2);
}

// While a slow result is being predicted, the control side holding the
// capture lock (as its buffer swaps do) makes every block fed meanwhile
// return at once, counted as skipped; once it is given back, blocks are
// captured again and the result still comes.
TEST_F(DlSelect, BlocksThatMeetTheCaptureLockDuringASlowResultAreSkipped) {
  CoreHndl<CoreDlan> a = slow("data/slowskip.bin");
  ASSERT_TRUE(a->selct(CoreStrg("Room")));
  std::vector<float> x(256, 0.9f);
  const void* in[2] = {x.data(), x.data()};
  std::string got;
  std::thread t([&] { got = a->rsult().text(); });
  ASSERT_TRUE(until([&] { return calls("prdct") == 1; })) << "the prediction started";
  const int64_t before = a->skips();
  a->holdcap();
  for (int i = 0; i < 50; ++i) EXPECT_NO_ALLOC(a->feed_(in, 10, false, 2));
  EXPECT_EQ(a->skips(), before + 50);
  a->dropcap();
  for (int i = 0; i < 50; ++i) a->feed_(in, 10, false, 2);
  EXPECT_EQ(a->skips(), before + 50) << "nothing else held the capture lock";
  t.join();
  EXPECT_NE(got, "");
}

}  // namespace
