// File-system manager under several threads: registrations racing on one
// manager, and locked loads of one file.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "tests/documents/FsysFixture.h"

namespace {

// Runs several threads against one manager and checks its state after they are joined. The workers
// only collect ids or count successful loads; the checks of the item list follow on the main
// thread, when nothing changes it any more.
class FsysThreadedTest : public FsysFixture {};

TEST_F(FsysThreadedTest, RacingRegistrationsGetIdsOfTheirOwn) {
  constexpr int kThreads = 4;
  constexpr int kNames = 200;
  CoreFsys fs(pool);
  // Sized before the threads start, and each thread appends only to its own inner vector, so the
  // ids need no lock.
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&fs, &ids, t] {
      for (int i = 0; i < kNames; ++i) {
        const std::string name = "t" + std::to_string(t) + "/item" + std::to_string(i) + ".wav";
        uint8_t e = 0;
        ids[t].push_back(fs.regit(e, CoreStrg(name.c_str()), false, true, true, false));
        // Loose lookups walk the list while others append to it.
        fs.fndit(CoreStrg("nothing-matches-this"));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int32_t> seen;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kNames; ++i) {
      const int32_t id = ids[t][i];
      EXPECT_TRUE(seen.insert(id).second) << id;
      const std::string name = "T" + std::to_string(t) + "/ITEM" + std::to_string(i) + ".WAV";
      // Registered in lower case and looked up in upper case, so the lookup has to go by the path
      // key.
      EXPECT_EQ(fs.getid(CoreStrg(name.c_str())), id);
      ASSERT_NE(fs.fndid(id), nullptr);
      EXPECT_EQ(fs.fndid(id)->id, id);
    }
  }
  EXPECT_EQ(fs.count(), kThreads * kNames);
}

TEST_F(FsysThreadedTest, LockedLoadReadsAFileOnce) {
  put("shared.bin", std::string(4096, 'x'));
  CoreFsys fs(pool, dirs(), false);
  std::atomic<int> loaded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The loads that come second find the item in memory and give false, so the count tells how
      // many calls really read the file.
      if (fs.loadf(CoreStrg("shared.bin"), CoreStrg("0"), false)) ++loaded;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(loaded.load(), 1);
  EXPECT_EQ(fs.count(), 1);
  EXPECT_TRUE(fs.inmem(fs.getid(CoreStrg("shared.bin"))));
}

}  // namespace
