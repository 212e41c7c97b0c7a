// Two threads set and read the same program, parameter and posted-action
// texts while a third runs control steps and writes the program document
// under both instance locks: every read gives one of the texts written.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "engine/core/PrcsFrame.h"
#include "tests/core/PrcsRig.h"

TEST(PrcsTextProgThreaded, SetsAndGetsWhileTheProgramIsWritten) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(PrcsRig::bootkeys("")));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  const std::set<std::string> names = {"", "Alpha name long enough to allocate", "Beta"};
  const std::set<std::string> keys = {"", "KEYA", "KEYB"};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};

  auto worker = [&](const char* name, const char* key) {
    CoreCidx prm{2, 0};
    for (int i = 0; i < 300; ++i) {
      p->settp(56, CoreStrg(name), nullptr);
      p->settp(198, CoreStrg(name), &prm);
      p->settl(223, CoreStrg(key), nullptr);
      p->settl(224, CoreStrg(name), nullptr);
      CoreStrg out("");
      p->gettp(56, nullptr, out);
      if (names.count(out.text()) == 0) bad.fetch_add(1);
      p->gettp(198, &prm, out);
      if (names.count(out.text()) == 0) bad.fetch_add(1);
      p->gettl(223, nullptr, out);
      if (keys.count(out.text()) == 0) bad.fetch_add(1);
      p->gettl(224, nullptr, out);
      // Module texts the set-up commands of the stepper bind.
      CoreCidx mod{1, 0};
      p->settp(252, CoreStrg(name), &mod);
      p->settp(139, CoreStrg(key), &mod);
      p->settp(116, CoreStrg(i % 2 ? "0.25" : "0.5"), &mod);
      p->settp(103, CoreStrg(i % 2 ? "no such" : name), &mod);
      p->gettp(252, &mod, out);
      if (names.count(out.text()) == 0) bad.fetch_add(1);
      p->gettp(139, &mod, out);
      p->gettp(116, &mod, out);
      p->gettp(103, &mod, out);
    }
  };
  std::thread stepper([&] {
    CoreCidx mod{1, 0};
    while (!stop.load()) {
      p->setbv(121, &mod);
      p->setbv(143, &mod);
      p->setbv(195, &mod);
      p->ctlrf();
      prcsframe::Both both(*p);
      p->savpr();
    }
  });
  std::thread a(worker, "Alpha name long enough to allocate", "KEYA");
  std::thread b(worker, "Beta", "KEYB");
  a.join();
  b.join();
  stop.store(true);
  stepper.join();
  EXPECT_EQ(bad.load(), 0);
}
