#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/documents/CoreXmln.h"
#include "engine/program/CorePrm_.h"

// Request threads evaluate a parameter and copy its texts while a load thread
// keeps setting it up with new texts and resetting it: every request sees a
// whole state (the parameter's lock), never a text being replaced.
TEST(CorePrm_Threaded, RequestsReadWhileLoadsReset) {
  CoreHndl<CoreShlb> lib(new CoreShlb);
  CoreHndl<CoreMsrc> reg(new CoreMsrc);
  CoreHndl<CorePrm_> prm(new CorePrm_(CoreStrg("PRM2"), lib, reg, reg->find_(CoreStrg("PRM2"), CoreStrg("PRM2"))));

  CoreXmln sec("PRM2");
  const char* keys[][2] = {{"A", "0.5"}, {"FUN", "a+b"}, {"LABEL", "Level"}, {"UNIT", "dB"},
                           {"PREUNIT", "~"}, {"POSTUNIT", "%"}, {"MAXVALUE", "10"}, {"SLOPE", "1;2;3;4"}};
  for (const auto& kv : keys) {
    auto* k = new CoreXmln(kv[0]);
    k->addch(new CoreXmln(kv[1]));
    sec.addch(k);
  }

  constexpr int kLoads = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> requests;
  for (int t = 0; t < 3; ++t) {
    requests.emplace_back([&, t] {
      while (!done.load()) {
        prm->evalu();
        const double v = prm->barvl(true);
        if (!(v >= 0.0 && v <= 10.0)) bad.fetch_add(1);
        const CoreStrg u = prm->getun();
        if (!(u == CoreStrg("dB") || u == CoreStrg(""))) bad.fetch_add(1);
        const CoreStrg pu = prm->getpu();
        const CoreStrg po = prm->getpo();
        if (pu.size() > 1 || po.size() > 1) bad.fetch_add(1);
        if (t == 0) prm->show_(true);
      }
    });
  }
  for (int i = 0; i < kLoads; ++i) {
    prm->reset(false);
    rdprm(sec, prm, (i & 1) != 0);
  }
  done.store(true);
  for (std::thread& th : requests) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(prm->isset, 1);
}
