// The DL analysis on three threads: the audio thread feeding blocks while
// another selects and asks for results and a third changes the rate, then
// closes. Run under ThreadSanitizer too.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/CoreDlan.h"
#include "tests/documents/FsysFixture.h"
#include "tests/dsp/DlRig.h"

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

}  // namespace
