// Readers of the routing texts racing a writer that replaces them by loading
// routing files, as the settings getters race a routing-file text setting.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PrcsRouting.h"
#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

namespace {

std::string kv(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }

// file: a routing file whose cell for setup 1 names every function and
// operand after `tag`, with texts of different lengths per tag.
std::string file(const std::string& tag) {
  std::string funs;
  for (int n = 1; n <= PrcsRouting::kFuns; ++n) {
    funs += kv("CHANFUN" + std::to_string(n), kv("FUN", tag) + kv("A", tag + tag) + kv("B", tag) + kv("C", tag) +
                                                  kv("D", tag + "d") + kv("CONFIGB0", tag + "0"));
  }
  return kv("R", kv("ROUTING", kv("ROW0", kv("COL0", kv("SETUP", "1") + funs))));
}

TEST(PrcsRoutingThreaded, ReadersRaceRoutingFileLoads) {
  TempDir dir;
  dir.put("ONE.XML", file("one"));
  dir.put("TWO.XML", file("a-much-longer-function-name-two"));
  CoreHndl<CorePool> pool(new CorePool());
  CoreHndl<CoreFsys> fsys(new CoreFsys(pool, CoreStrg((dir.path() + "/").c_str()), false));
  PrcsRouting rt;
  rt.setup = 1;
  rt.config = 0;
  ASSERT_EQ(rt.rtlod(CoreStrg("ONE.XML"), fsys, pool, CoreStrg("")), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      while (!stop.load(std::memory_order_relaxed)) {
        for (int n = 0; n < PrcsRouting::kFuns; ++n) {
          const std::string fun = rt.text(n, static_cast<RtText>((n + t) % 5)).text();
          const std::string name = rt.rname().text();
          if (fun.empty() || name.empty()) odd.fetch_add(1);
        }
        (void)rt.cfgvl(t, CoreStrg("B"));
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(rt.rtlod(CoreStrg(i % 2 ? "ONE.XML" : "TWO.XML"), fsys, pool, CoreStrg("")), 0);
    rt.rtcfg();
  }
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(std::string(rt.text(23, RtText::B).text()), "one0");
}

}  // namespace
