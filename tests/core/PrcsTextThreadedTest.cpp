// Text settings under concurrency: two threads set and read the same
// instance texts while a third runs control refreshes and program saves.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/core/PrcsRig.h"

TEST(PrcsTextThreaded, SetsAndGetsRaceCleanly) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  p->bootcell->store(0);
  constexpr int kRounds = 300;
  std::atomic<bool> bad{false};
  auto worker = [&](const char* a, const char* b) {
    for (int i = 0; i < kRounds; ++i) {
      p->setbs(383, CoreStrg(i % 2 ? a : b), nullptr);
      p->setbs(556, CoreStrg(i % 2 ? a : b), nullptr);
      const std::string n = p->getbs(383, nullptr).text();
      const std::string s = p->getbs(556, nullptr).text();
      for (const std::string& t : {n, s})
        if (t != "first-name-long-enough" && t != "second" && t != "third-one-longer-than-any" && t != "fourth")
          bad = true;
    }
  };
  std::thread t1(worker, "first-name-long-enough", "second");
  std::thread t2(worker, "third-one-longer-than-any", "fourth");
  std::thread t3([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      p->ctlrf();
      p->savpr();
    }
  });
  t1.join();
  t2.join();
  t3.join();
  EXPECT_FALSE(bad.load());
}
