// Program library: bank loads while other threads read names, texts and
// chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/CorePlib.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

// Three readers work on slots 0 to 19 while this thread loads and clears the same bank 20 times. A
// reader may meet any stage of a load, so the checks accept each complete state and refuse mixed
// ones.
TEST(CorePlibThreaded, BankLoadAgainstReaders) {
  TempDir dir;
  std::string bank = "<SETUP>";
  for (int i = 0; i < 20; ++i) {
    const std::string f = "p" + std::to_string(i) + ".xml";
    dir.put("Programs/" + f, "<PROGRAM><NAME>n" + std::to_string(i) + "</NAME><CATEGORY>rev</CATEGORY></PROGRAM>");
    bank += "<PROGRAM><FILENAME>" + f + "</FILENAME><SEQUENCE>" + std::to_string(i) + "</SEQUENCE></PROGRAM>";
  }
  bank += "</SETUP>";
  PlibArgs a;
  a.pool = CoreHndl<CorePool>(new CorePool());
  a.datadir = CoreStrg((dir.path() + "/").c_str());
  a.progsub = CoreStrg("Programs/");
  CorePlib lib(a);

  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        for (int i = 0; i < 20; ++i) {
          const std::string n = lib.name(i).text();
          // Read, lazily registered (file name part) or cleared.
          EXPECT_TRUE(n == "0" || n == "n" + std::to_string(i) || n == "p" + std::to_string(i)) << n;
          // Reader 0 asks with true and the other two with false, so both forms of the request run
          // beside the loads.
          const std::string tx = lib.gettx(i, t == 0).text();
          EXPECT_TRUE(tx == "0" || tx.find("PROGRAM") != std::string::npos);
          lib.setsl(i, 1, nullptr, 0);
          // Chunks written from the loading bank, read back beside it.
          const CoreStrg chunk = lib.chkwr(i, false, CoreHndl<CoreXmlb>());
          EXPECT_EQ(std::string(chunk.text()).rfind("<SETUP><SELECTEDPROGRAM>", 0), 0u);
          bool lazy = false;
          bool ignore = false;
          // Each reader passes a number of its own, 100 to 102, above the slots the bank uses.
          lib.chkrd(chunk, false, lazy, ignore, 100 + t, false, nullptr);
          lib.lstng(CoreStrg(""));
        }
      }
    });
  for (int k = 0; k < 20; ++k) {
    // Even rounds read the programs and odd ones register them lazily, which is why slot 3 may be
    // called "n3" or "p3".
    EXPECT_TRUE(lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, static_cast<uint8_t>(k % 2), 0, CoreStrg(bank.c_str())));
    lib.clral();
  }
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_TRUE(lib.lock().tryac());
  lib.lock().relse();
}
