#include "engine/runtime/CoreThpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "tests/runtime/HookRecorder.h"
#include "tests/support/Until.h"

namespace {

// Records how often it ran, on which thread, and when it finished.
class Job : public CoreThwk {
 public:
  void work() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    thread = std::this_thread::get_id();
    runs.fetch_add(1);
    order = next->fetch_add(1);
  }
  int delayMs = 0;
  std::atomic<int> runs{0};
  std::thread::id thread;
  int order = -1;
  std::atomic<int>* next = nullptr;
};

// Holds its worker until released, so that later posts pile up behind it.
class Gate : public CoreThwk {
 public:
  void work() override {
    entered.store(true);
    ASSERT_TRUE(until([&] { return open.load(); }));
  }
  std::atomic<bool> entered{false}, open{false};
};

class Thrower : public CoreThwk {
 public:
  void work() override { throw 7; }
};

// batchEnded: the batch's last job has given its unit back within the
// deadline (the done count turned positive), and the pool's wait took it.
bool batchEnded(CoreThpl& pool) {
  if (!until([&] { return pool.done().count() > 0; })) return false;
  pool.wait();
  return true;
}

}  // namespace

TEST(CoreThplThreaded, EightJobsOnFourWorkersRunOnceEachAndWaitEndsAfterTheLast) {
  CoreThpl pool;
  pool.init(4);
  std::atomic<int> next{0};
  Job jobs[8];
  for (int i = 0; i < 8; ++i) {
    jobs[i].next = &next;
    jobs[i].delayMs = (i % 3) * 5;
  }
  pool.done().setCount(1 - 8);
  for (Job& j : jobs) pool.post(&j);
  ASSERT_TRUE(batchEnded(pool));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(jobs[i].runs.load(), 1) << i;  // every body had finished
    EXPECT_NE(jobs[i].thread, std::this_thread::get_id());
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[i].thread, jobs[i + 4].thread) << i;  // round-robin
  for (int i = 1; i < 4; ++i) EXPECT_NE(jobs[0].thread, jobs[i].thread);
  EXPECT_EQ(pool.done().count(), 0);
}

TEST(CoreThplThreaded, JobsQueuedBehindABusyWorkerRunLastInFirstOut) {
  CoreThpl pool;
  pool.init(1);
  std::atomic<int> next{0};
  Gate gate;
  Job a, b;
  a.next = b.next = &next;
  pool.done().setCount(1 - 3);
  pool.post(&gate);
  ASSERT_TRUE(until([&] { return gate.entered.load(); }));
  pool.post(&a);
  pool.post(&b);
  EXPECT_EQ(pool.worker(0).queued(), 2);
  gate.open.store(true);
  ASSERT_TRUE(batchEnded(pool));
  EXPECT_EQ(b.order, 0);
  EXPECT_EQ(a.order, 1);
}

TEST(CoreThplThreaded, WithoutWorkersPostRunsTheJobAtOnceAndCredits) {
  // Table: a pool never initialised, and one initialised with 0 and -2.
  for (int n : {99, 0, -2}) {
    CoreThpl pool;
    if (n != 99) pool.init(n);
    EXPECT_EQ(pool.size(), 0);
    std::atomic<int> next{0};
    Job j;
    j.next = &next;
    pool.done().setCount(1 - 1);
    pool.post(&j);
    EXPECT_EQ(j.runs.load(), 1);
    EXPECT_EQ(j.thread, std::this_thread::get_id());
    ASSERT_TRUE(batchEnded(pool));  // the unit was given back
    EXPECT_EQ(pool.done().count(), 0);
  }
}

TEST(CoreThplThreaded, EmptyBatchWaitReturnsAtOnce) {
  CoreThpl pool;
  pool.init(2);
  pool.done().setCount(1 - 0);
  ASSERT_TRUE(batchEnded(pool));
  EXPECT_EQ(pool.done().count(), 0);
}

TEST(CoreThplThreaded, ReinitStopsOldWorkersAndKeepsWorking) {
  CoreThpl pool;
  pool.init(3);
  pool.init(2);
  std::atomic<int> next{0};
  Job jobs[4];
  for (Job& j : jobs) j.next = &next;
  pool.done().setCount(1 - 4);
  for (Job& j : jobs) pool.post(&j);
  ASSERT_TRUE(batchEnded(pool));
  for (Job& j : jobs) EXPECT_EQ(j.runs.load(), 1);
}

TEST(CoreThplThreaded, AWorkerWithoutAThreadRunsItsJobsOnThePoster) {
  HookRecorder hooks;
  CoreThpl pool;
  plat::failNextThreadStarts(1);  // the first worker's thread cannot be made
  pool.init(2);
  EXPECT_EQ(hooks.count("could not be created"), 1);
  std::atomic<int> next{0};
  Job jobs[2];
  for (Job& j : jobs) j.next = &next;
  pool.done().setCount(1 - 2);
  for (Job& j : jobs) pool.post(&j);
  ASSERT_TRUE(batchEnded(pool));
  EXPECT_EQ(jobs[0].thread, std::this_thread::get_id());
  EXPECT_NE(jobs[1].thread, std::this_thread::get_id());
  EXPECT_EQ(jobs[1].runs.load(), 1);
}

TEST(CoreThplThreaded, AJobThatThrowsIsReportedAndStillCounted) {
  HookRecorder hooks;
  CoreThpl pool;
  pool.init(1);
  Thrower t;
  pool.done().setCount(1 - 1);
  pool.post(&t);
  ASSERT_TRUE(batchEnded(pool));
  EXPECT_EQ(hooks.count("exception"), 1);
}

TEST(CoreThplThreaded, DroppingAPoolWithQueuedJobsFreesTheirCellsOnly) {
  Gate gate;
  Job left;
  std::atomic<int> next{0};
  left.next = &next;
  {
    CoreThpl pool;
    pool.init(1);
    pool.post(&gate);
    ASSERT_TRUE(until([&] { return gate.entered.load(); }));
    pool.post(&left);
    gate.open.store(true);
  }  // the worker stops; a job still queued may or may not have run, but only once
  EXPECT_LE(left.runs.load(), 1);
}
