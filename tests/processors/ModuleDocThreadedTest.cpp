// A control reads an instance's document text while the loading thread sets
// the instance up again; each document is written and read under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "engine/processors/CoreMins.h"
#include "tests/support/TempDir.h"

TEST(ModuleDocThreaded, DocumentTextAgainstSetUp) {
  TempDir dir;
  const std::string a = dir.path() + "/a.xml", b = dir.path() + "/b.xml";
  std::ofstream(a) << "first document";
  std::ofstream(b) << "second";
  CoreHndl<CorePool> pool(new CorePool());
  CoreHndl<CoreMsrc> msrc(new CoreMsrc());
  CoreHndl<CoreMreg> reg(new CoreMreg());
  CoreHndl<CoreFsys> fsys(new CoreFsys(pool));
  EvfArray evfs;
  CoreMins ins(CoreStrg("EXTERNAL2"), reg, msrc, pool, CoreHndl<CoreModh>(), &evfs, 1, 0, 0, 0, 0, CoreStrg(""),
               nullptr);
  ModLoad load;
  load.docs[0] = CoreStrg(a.c_str());
  ins.ldprg(fsys, load);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string t = ins.gtext(0).text();
      if (t != "first document" && t != "second") ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) {
    load.docs[0] = CoreStrg((i % 2 ? a : b).c_str());
    ins.ldprg(fsys, load);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}
