/*
 * Lists and tests a folder over and over while a second thread keeps comparing the process's
 * current directory with the one at the start. The counters are judged after the join.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/runtime/FileUtil.h"
#include "tests/support/TempDir.h"

// Listing and testing folders must not touch the process's current directory,
// which a plug-in shares with its host and every other thread.
TEST(FileUtilThreaded, ListingLeavesOtherThreadsCurrentDirectoryAlone) {
  TempDir t;
  for (int i = 0; i < 20; ++i) t.put("f" + std::to_string(i) + ".xml", "");
  t.dir("Sub");
  char start[4096];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  const std::string expected = start;

  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::atomic<int> checks{0};
  std::thread watcher([&] {
    char now[4096];
    while (!stop.load()) {
      if (!getcwd(now, sizeof now) || expected != now) changes.fetch_add(1);
      checks.fetch_add(1);
    }
  });
  // Failures are counted because a fatal assertion would return with the thread still joinable,
  // and its destructor would then end the program.
  int wrong = 0;
  for (int round = 0; round < 300; ++round) {
    CoreVect<CoreStrg> names;
    int32_t count = 0;
    dirlist(CoreStrg(t.path().c_str()), CoreStrg("*.xml"), names, count, CoreStrg("*"));
    // The 20 .xml files and the folder Sub make 21.
    if (count != 21) ++wrong;
    if (!direxist((t / "sub").c_str())) ++wrong;
  }
  stop.store(true);
  watcher.join();
  EXPECT_EQ(wrong, 0);
  // Without at least one check, zero changes would prove nothing.
  EXPECT_GT(checks.load(), 0);
  EXPECT_EQ(changes.load(), 0);
}
