// Text settings under concurrency: two threads set and read the same
// instance texts while a third runs control refreshes and program saves; the
// PRM evaluations and the flush and step commands, run on a thread of their
// own, return while another thread holds a lock a block takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/core/PrcsRig.h"
#include "tests/core/PrmMark.h"

TEST(PrcsTextThreaded, SetsAndGetsRaceCleanly) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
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

// The PRM evaluations on command (195 one, 403 all) never wait for a lock a
// block holds while it runs: the program lock (a block run inline) or the
// done lock (a worker's run). A display sends 403 on every tick; had it
// taken the pair, a block arriving meanwhile would have gone out silent.
TEST(PrcsTextThreaded, PrmEvaluationsRunBesideABlock) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  struct Row {
    const char* label;
    int32_t code;
    CoreSema* held;
  };
  const Row rows[] = {{"195 beside an inline block", 195, p->processinglock().get()},
                      {"403 beside an inline block", 403, p->processinglock().get()},
                      {"195 beside a worker's run", 195, p->jobdonelock().get()},
                      {"403 beside a worker's run", 403, p->jobdonelock().get()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    prmmark(*p, 3);
    r.held->acqre();
    auto done = std::async(std::launch::async, [&] {
      CoreCidx ix{3, 0};
      p->setbv(r.code, &ix);
    });
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const double value = p->program()->prms[3]->slot->value.load();
    r.held->relse();
    done.wait();
    EXPECT_TRUE(returned) << "the evaluation waited for the block";
    EXPECT_NE(value, 42.0) << "evaluated while the block ran";
  }
}

// Commands 80 and 283 return at once while the instance processes in bypass
// (a program load holds the locks meanwhile).
TEST(PrcsTextThreaded, FlushAndStepSkipWhileLoading) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  p->setbp(true);
  for (int32_t code : {80, 283}) {
    SCOPED_TRACE(code);
    p->processinglock()->acqre();  // as a load holds it
    auto done = std::async(std::launch::async, [&] { p->setbv(code, nullptr); });
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    p->processinglock()->relse();
    done.wait();
    EXPECT_TRUE(returned);
  }
}
