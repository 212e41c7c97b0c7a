#include "engine/runtime/CoreTthh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "tests/runtime/HookRecorder.h"
#include "tests/support/Until.h"

namespace {

// A body in the engine's style: counts its runs and polls the quit flag.
// Its members are used by the body, so its destructor stops the thread first.
class Ticker : public CoreTthh {
 public:
  ~Ticker() override {
    quit();
    stop();
  }
  void run() override {
    runs.fetch_add(1);
    while (!quitting()) {
      ticks->fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::atomic<int> runs{0};
  std::unique_ptr<std::atomic<int>> ticks = std::make_unique<std::atomic<int>>(0);
};

}  // namespace

TEST(CoreTthhThreaded, StartAndStopAreIdempotent) {
  Ticker t;
  EXPECT_FALSE(t.alive());
  t.start();
  t.start();
  EXPECT_TRUE(t.alive());
  ASSERT_TRUE(until([&] { return t.ticks->load() != 0; }));
  EXPECT_NE(t.tid(), 0u);
  t.quit();
  t.stop();
  t.stop();
  EXPECT_FALSE(t.alive());
  EXPECT_EQ(t.runs.load(), 1);
  t.start();  // a holder runs its thread at most once
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_FALSE(t.alive());
}

TEST(CoreTthhThreaded, NeverStartedHolderStopsAndDiesWithoutAThread) {
  Ticker t;
  t.stop();   // nothing runs yet: no stop is recorded
  t.start();  // so the holder can still start once
  t.quit();
  t.stop();
  EXPECT_EQ(t.runs.load(), 1);
  auto never = std::make_unique<Ticker>();
  never.reset();  // destroying a holder that never ran creates and waits for nothing
}

TEST(CoreTthhThreaded, DestructorStopsARunningThreadBeforeItsMembersGo) {
  for (int i = 0; i < 5; ++i) {
    auto t = std::make_unique<Ticker>();
    t->start();
    // Wait (up to a generous deadline) until the body runs and its ticks read
    // back here, so the destructor has a live thread to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (t->ticks->load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(t->ticks->load(), 0) << "the body never ran";
    EXPECT_TRUE(t->alive());
    EXPECT_EQ(t->runs.load(), 1);
    t.reset();  // quit, join, then the ticks counter the body uses is freed
  }
}

TEST(CoreTthhThreaded, StartsFromManyThreadsRunTheBodyOnce) {
  Ticker t;
  std::vector<std::thread> starters;
  for (int i = 0; i < 4; ++i) starters.emplace_back([&] { t.start(); });
  for (auto& s : starters) s.join();
  t.quit();
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { t.stop(); });
  for (auto& s : stoppers) s.join();
  t.stop();
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(CoreTthhThreaded, FailedCreationIsReportedAndTheHolderCountsAsFinished) {
  HookRecorder hooks;
  Ticker t;
  plat::failNextThreadStarts(1);
  t.start();  // must not throw
  EXPECT_EQ(hooks.count("could not be created"), 1);
  EXPECT_FALSE(t.alive());
  t.stop();   // returns at once: nothing to join
  t.start();  // finished: no second attempt
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(t.runs.load(), 0);
}
