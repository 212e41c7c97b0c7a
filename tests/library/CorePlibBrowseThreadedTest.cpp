// Program library: the folder scan, the category menu and the tree walks
// while another thread loads banks (with header caches) into the slots.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/CoreDict.h"
#include "tests/library/PlibRig.h"

TEST(CorePlibBrowseThreaded, ScanMenuAndWalksAgainstBankLoads) {
  TempDir dir;
  std::string bank = "<SETUP>";
  for (int i = 0; i < 30; ++i) {
    const std::string f = "p" + std::to_string(i) + ".xml";
    // The remainders spread thirty programs over twelve category pairs: program 13 gets c1 and s1.
    dir.put("Programs/" + f, "<PROGRAM><NAME>n" + std::to_string(i) + "</NAME><CATEGORY>c" + std::to_string(i % 4) +
                                 "</CATEGORY><SUBCATEGORY1>s" + std::to_string(i % 3) + "</SUBCATEGORY1></PROGRAM>");
    bank += "<PROGRAM><FILENAME>" + f + "</FILENAME><SEQUENCE>" + std::to_string(i) + "</SEQUENCE></PROGRAM>";
  }
  dir.put("Setup/bank.xml", bank + "</SETUP>");
  CorePlib lib(plibargs(dir.path(), {1, 0, 1}));
  lib.atdic(CoreHndl<DictFace>(new CoreDict(CoreStrg(
      dir.put("dict.xml", "<DICTIONARY><CATEGORY><C1>One</C1></CATEGORY></DICTIONARY>").c_str()))));

  std::atomic<bool> stop{false};
  std::vector<std::thread> browsers;
  browsers.emplace_back([&] {
    while (!stop.load()) {
      lib.scan(1);
      const std::string menu = lib.catmn().text();
      EXPECT_EQ(menu.rfind("<SETUP>", 0), 0u) << menu;
    }
  });
  browsers.emplace_back([&] {
    const CoreStrg f[2] = {CoreStrg("C1"), CoreStrg("")};
    CoreVect<CoreStrg> out;
    int k = 0;
    while (!stop.load()) {
      // k varies the build flags and the positions together: k = 4 builds with true and 1, then
      // sets positions 4 and 1.
      ++k;
      lib.trbld(k % 2 == 0, k % 3);
      lib.trsrt();
      lib.setpt(0, k % 5);
      lib.setpt(1, k % 3);
      lib.setpt(2, -1);
      EXPECT_GE(lib.trcnt(), 0);
      EXPECT_FALSE(str(lib.trnam()).empty());
      lib.trdsp();
      lib.catls(out, f, 1);
      lib.fpush();
      lib.fpop();
    }
  });
  // The second argument alternates, the sixth is 1 at k = 2, 5, 8, 11 and 14, and clral runs after
  // k = 3, 7 and 11, so the browsers meet slots being filled as well as emptied.
  for (int k = 0; k < 15; ++k) {
    EXPECT_TRUE(lib.ldbnk(CoreStrg("bank.xml"), k % 2, 1, 0, 0, static_cast<uint8_t>(k % 3 == 2), 0, CoreStrg("0")));
    if (k % 4 == 3) lib.clral();
  }
  // Both browser loops end on this flag alone, and both threads must be joined before the lock is
  // tried, since a running browser could be holding it.
  stop = true;
  for (std::thread& b : browsers) b.join();
  // Success here shows that neither joined browser left the lock held.
  EXPECT_TRUE(lib.lock().tryac());
  lib.lock().relse();
}
