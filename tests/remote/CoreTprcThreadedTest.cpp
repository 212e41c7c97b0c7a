// The call thread of an instance: each job code performs its call (or none),
// a getbb answer is read after the wait, a throwing job frees both locks and
// its exception reaches the waiter, jobs of two threads run at once, an idle
// thread sleeps until a job or the quit comes, and a thread that cannot
// start runs its jobs on the poster.
#include "engine/remote/CoreTprc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/core/InstanceFake.h"
#include "tests/support/Until.h"

namespace {

// Steps: an instance whose setbb 500 arrives at a two-party meeting and waits
// (at most the until limit) for the other party, whose setbv 501 throws, and
// whose setbb 502 holds until released.
class Steps : public InstanceFake {
 public:
  std::atomic<int>* met = nullptr;
  std::atomic<bool> met2{false};
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};

  void setbb(int32_t c, bool v, CoreCidx* ix) override {
    InstanceFake::setbb(c, v, ix);
    if (c == 500 && met != nullptr) {
      met->fetch_add(1);
      met2 = until([&] { return met->load() >= 2; });
    }
    if (c == 502) {
      held = true;
      until([&] { return !hold.load(); });
    }
  }
  void setbv(int32_t c, CoreCidx* ix) override {
    InstanceFake::setbv(c, ix);
    if (c == 501) throw std::runtime_error("failed");
  }
};

// within: runs `f` on another thread; true when it ended inside the limit (a
// lock left held would hang it).
template <class F>
bool within(F f) {
  auto done = std::async(std::launch::async, f);
  return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// tasks: the ids of this process's threads.
std::set<std::string> tasks() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename());
  return ids;
}

// sleeps: how often thread `tid` of this process gave up its processor of
// its own accord (a wait, a sleep), as the kernel counts it.
long sleeps(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

void runJob(CoreTprc& t, const TprcJob& job) {
  t.arm();
  t.post(job);
  t.wait();
}

}  // namespace

TEST(CoreTprc, EachJobCodePerformsItsCallOnTheBoundInstance) {
  for (bool nothread : {false, true}) {
    SCOPED_TRACE(nothread ? "no thread: run on the poster" : "thread");
    InstanceFake fake;
    fake.bln[77] = true;
    if (nothread) plat::failNextThreadStarts(1);
    CoreTprc t(&fake, 3);
    EXPECT_EQ(t.index(), 3);
    EXPECT_EQ(t.alive(), !nothread);
    CoreCidx ix{4, 5};
    const CoreStrg chunk("state");

    runJob(t, TprcJob{TprcCall::getbb, 77, false, &ix});
    EXPECT_TRUE(t.job().value);
    runJob(t, TprcJob{TprcCall::getbb, 78, true, nullptr});
    EXPECT_FALSE(t.job().value);  // the answer replaces what was posted
    runJob(t, TprcJob{TprcCall::setbb, 144, true, nullptr});
    runJob(t, TprcJob{TprcCall::setbv, 584, false, &ix});
    runJob(t, TprcJob{TprcCall::setck, 0, false, nullptr, &chunk, 5, 2});
    runJob(t, TprcJob{TprcCall::setck, 0, false, nullptr, &chunk, 0, 2});  // length 0: no call
    runJob(t, TprcJob{TprcCall::none, 9});                                    // no call

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].sw, "getbb");
    EXPECT_TRUE(calls[0].indexed);
    EXPECT_EQ(calls[0].ix.index, 4);
    EXPECT_EQ(calls[0].ix.sub, 5);
    EXPECT_FALSE(calls[1].indexed);  // a null index record stays null
    EXPECT_EQ(calls[2].sw, "setbb");
    EXPECT_EQ(calls[2].code, 144);
    EXPECT_EQ(calls[2].value, 1);
    EXPECT_EQ(calls[3].sw, "setbv");
    EXPECT_EQ(calls[3].code, 584);
    EXPECT_EQ(calls[4].sw, "setck");
    EXPECT_EQ(calls[4].text, "state");
    EXPECT_EQ(calls[4].value, 5);
    EXPECT_EQ(calls[4].code, 2);
  }
}

TEST(CoreTprc, AThrowingJobFreesBothLocksAndItsWaiterGetsTheException) {
  for (bool nothread : {false, true}) {
    SCOPED_TRACE(nothread ? "no thread" : "thread");
    Steps inst;
    if (nothread) plat::failNextThreadStarts(1);
    CoreTprc t(&inst);
    bool thrown = false;
    ASSERT_TRUE(within([&] {
      t.arm();
      t.post(TprcJob{TprcCall::setbv, 501});
      try {
        t.wait();
      } catch (const std::runtime_error&) {
        thrown = true;
      }
    }));
    EXPECT_TRUE(thrown);
    // Both locks are free again: the next arm does not wait, the next job runs
    // and its wait raises nothing.
    ASSERT_TRUE(within([&] { runJob(t, TprcJob{TprcCall::setbb, 7, true}); }));
    EXPECT_EQ(inst.count("setbb", 7), 1u);
  }
}

TEST(CoreTprc, JobsOfTwoThreadsRunAtOnceAndTheWaitsReturnAfterBoth) {
  std::atomic<int> met{0};
  Steps a, b;
  a.met = &met;
  b.met = &met;
  CoreTprc ta(&a, 0), tb(&b, 1);
  ASSERT_TRUE(within([&] {
    ta.arm();
    tb.arm();
    ta.post(TprcJob{TprcCall::setbb, 500, true});
    tb.post(TprcJob{TprcCall::setbb, 500, true});
    ta.wait();
    tb.wait();
  }));
  // Each job met the other while running: they overlapped.
  EXPECT_TRUE(a.met2.load());
  EXPECT_TRUE(b.met2.load());
}

TEST(CoreTprc, AnIdleThreadSleepsUntilAJobOrTheQuitComes) {
  InstanceFake inst;
  const std::set<std::string> before = tasks();
  auto t = std::make_unique<CoreTprc>(&inst);
  std::string tid;
  ASSERT_TRUE(until([&] {
    for (const std::string& id : tasks())
      if (before.count(id) == 0) tid = id;
    return !tid.empty();
  }));
  runJob(*t, TprcJob{TprcCall::setbb, 7, true});  // the thread has reached its wait since
  const long asleep = sleeps(tid);
  ASSERT_GE(asleep, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A thread that looked at its quit flag every 10 ms would have woken about
  // 30 times.
  EXPECT_LE(sleeps(tid) - asleep, 2);
  runJob(*t, TprcJob{TprcCall::setbb, 8, true});
  EXPECT_EQ(inst.count("setbb", 7), 1u);
  EXPECT_EQ(inst.count("setbb", 8), 1u);
  EXPECT_TRUE(within([&] { t.reset(); }));
}

TEST(CoreTprc, DestructionEndsAnIdleThreadAndLetsABusyOneFinishItsJob) {
  {
    InstanceFake idle;
    ASSERT_TRUE(within([&] { CoreTprc t(&idle); }));
  }
  Steps inst;
  inst.hold = true;
  auto t = std::make_unique<CoreTprc>(&inst);
  t->arm();
  t->post(TprcJob{TprcCall::setbb, 502, true});
  ASSERT_TRUE(until([&] { return inst.held.load(); }));
  std::atomic<bool> gone{false};
  std::thread ender([&] {
    t.reset();
    gone = true;
  });
  EXPECT_FALSE(gone.load());  // the job still holds the thread
  inst.hold = false;
  ender.join();
  EXPECT_TRUE(gone.load());
  EXPECT_EQ(inst.count("setbb", 502), 1u);
}
