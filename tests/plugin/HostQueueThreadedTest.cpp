// The effect's request queue: while one request runs, later ones replace
// each other and only the last runs; a rate change runs before it, and the
// suspends and resumes that came meanwhile run in the order they came, and
// so do the block sizes; settle returns once everything ran, drop forgets
// what did not start; the state a request asks for is what a read answers
// until it has run, or until it loaded when it says so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin/HostQueue.h"
#include "tests/support/Until.h"

namespace {

// Gate: the first request blocks in it until opened, so the test can queue
// behind a running one.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  void pass() {
    entered = true;
    ASSERT_TRUE(until([&] { return open.load(); }));
  }
  void waitEntered() {
    ASSERT_TRUE(until([&] { return entered.load(); }));
  }
};

struct Log {
  std::mutex m;
  std::vector<std::string> ran;
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(m);
    return ran;
  }
};

HostQueue::Request program(int32_t p) {
  HostQueue::Request r;
  r.program = p;
  return r;
}

HostQueue::Request state(const char* text) {
  HostQueue::Request r;
  r.kind = HostQueue::Request::Kind::State;
  r.bytes.assign(text, text + std::char_traits<char>::length(text));
  return r;
}

}  // namespace

TEST(HostQueue, TheLastRequestWinsAndARateRunsFirst) {
  struct Case {
    const char* label;
    std::vector<HostQueue::Request> behind;  // queued while the first runs
    int32_t rate;                            // queued with them (0: none)
    std::vector<bool> mains;                 // then these suspends (false) and resumes
    std::vector<std::string> want;           // what ran, in order
    bool mainsFirst = false;                 // the suspends and resumes come before the requests
  };
  const Case cases[] = {
      {"program then state", {program(2), state("S")}, 0, {}, {"P1", "S:S"}},
      {"state then program", {state("S"), program(3)}, 0, {}, {"P1", "P3"}},
      {"two programs", {program(2), program(3)}, 0, {}, {"P1", "P3"}},
      {"program, state, program", {program(2), state("T"), program(4)}, 0, {}, {"P1", "P4"}},
      {"a rate before the request", {program(2)}, 48000, {}, {"P1", "R48000", "P2"}},
      {"a rate alone", {}, 96000, {}, {"P1", "R96000"}},
      {"a suspend and a resume after the request", {program(2)}, 44100, {false, true}, {"P1", "R44100", "P2", "M0", "M1"}},
      {"a resume twice runs once", {}, 0, {true, true}, {"P1", "M1"}},
      {"of three steps the last two", {}, 0, {false, true, false}, {"P1", "M1", "M0"}},
      {"a resume before a request runs before it", {program(2)}, 48000, {true}, {"P1", "R48000", "M1", "P2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Gate gate;
    Log log;
    HostQueue q(
        [&](const HostQueue::Request& r) {
          if (r.kind == HostQueue::Request::Kind::State) log.add("S:" + std::string(r.bytes.begin(), r.bytes.end()));
          else log.add("P" + std::to_string(r.program));
          if (r.program == 1) gate.pass();
        },
        [&](int32_t hz) { log.add("R" + std::to_string(hz)); },
        [&](bool resume) { log.add(resume ? "M1" : "M0"); });
    q.post(program(1));
    gate.waitEntered();
    auto mains = [&] {
      for (bool m : c.mains) EXPECT_TRUE(q.mains(m));
    };
    if (c.mainsFirst) mains();
    for (const auto& r : c.behind) q.post(r);
    if (c.rate != 0) q.rate(c.rate);
    if (!c.mainsFirst) mains();
    EXPECT_TRUE(q.busy());
    gate.open = true;
    q.settle();
    EXPECT_FALSE(q.busy());
    EXPECT_EQ(log.get(), c.want);
  }
}

// A block size given while a request runs waits and runs in the order the
// host sent it among the requests, suspends and resumes (a later size in
// place of a pending one, at the later place); a layout runs after it. With
// nothing queued the queue takes no size. The steps queued behind the
// running program 1: Pn a program, Bn a size, M0/M1 a suspend/resume, L1 a
// four-channel layout.
TEST(HostQueue, ABlockSizeRunsInTheOrderItCame) {
  struct Case {
    const char* label;
    std::vector<std::string> steps;
    std::vector<std::string> want;  // what ran, in order
  };
  const Case cases[] = {
      {"after a request", {"P2", "B64"}, {"P1", "P2", "B64"}},
      {"before a request", {"B64", "P2"}, {"P1", "B64", "P2"}},
      {"a later size replaces a pending one, at its place", {"B64", "P2", "B128"}, {"P1", "P2", "B128"}},
      {"between a suspend and a resume", {"M0", "B64", "M1"}, {"P1", "M0", "B64", "M1"}},
      {"before a layout asked for first", {"L1", "B64"}, {"P1", "B64", "L1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Gate gate;
    Log log;
    HostQueue q(
        [&](const HostQueue::Request& r) {
          log.add("P" + std::to_string(r.program));
          if (r.program == 1) gate.pass();
        },
        [&](int32_t hz) { log.add("R" + std::to_string(hz)); },
        [&](bool resume) { log.add(resume ? "M1" : "M0"); },
        [&](bool four) { log.add(four ? "L1" : "L0"); },
        [&](int32_t frames) { log.add("B" + std::to_string(frames)); });
    EXPECT_FALSE(q.block(256));
    q.post(program(1));
    gate.waitEntered();
    for (const std::string& step : c.steps) {
      const int32_t n = std::stoi(step.substr(1));
      bool queued = true;
      if (step[0] == 'P') q.post(program(n));
      if (step[0] == 'B') queued = q.block(n);
      if (step[0] == 'M') queued = q.mains(n == 1);
      if (step[0] == 'L') queued = q.layout(n == 1);
      EXPECT_TRUE(queued) << step;
    }
    gate.open = true;
    q.settle();
    EXPECT_EQ(log.get(), c.want);
    EXPECT_FALSE(q.block(512));
    EXPECT_EQ(log.get().size(), c.want.size());
  }
}

TEST(HostQueue, DropForgetsWhatDidNotStartAndWaitsForTheRunningOne) {
  Gate gate;
  Log log;
  std::atomic<bool> finished{false};
  HostQueue q(
      [&](const HostQueue::Request& r) {
        log.add("P" + std::to_string(r.program));
        if (r.program == 1) {
          gate.pass();
          finished = true;
        }
      },
      [&](int32_t hz) { log.add("R" + std::to_string(hz)); });
  q.post(program(1));
  gate.waitEntered();
  q.post(program(2));
  q.rate(44100);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open = true;
  });
  q.drop();
  EXPECT_TRUE(finished.load()) << "drop returned while a request ran";
  opener.join();
  q.settle();
  EXPECT_EQ(log.get(), std::vector<std::string>{"P1"});
}

TEST(HostQueue, TheStateAskedForIsWantedUntilItRan) {
  Gate gate;
  HostQueue q([&](const HostQueue::Request& r) { if (r.program == 1) gate.pass(); }, [](int32_t) {},
              [](bool) {});
  std::vector<uint8_t> got;
  EXPECT_FALSE(q.mains(true)) << "nothing to wait for: the caller resumes itself";
  HostQueue::Request first = program(1);
  first.state = {'A'};
  q.post(first);
  gate.waitEntered();
  ASSERT_TRUE(q.wanted(got));
  EXPECT_EQ(got, std::vector<uint8_t>{'A'});
  HostQueue::Request next = state("B");
  next.state = next.bytes;
  q.post(next);
  ASSERT_TRUE(q.wanted(got));
  EXPECT_EQ(got, std::vector<uint8_t>{'B'});
  // Program 0 loads nothing: the state of the one running stays asked for.
  q.post(program(0));
  ASSERT_TRUE(q.wanted(got));
  EXPECT_EQ(got, std::vector<uint8_t>{'A'});
  gate.open = true;
  q.settle();
  EXPECT_FALSE(q.wanted(got));
}

// A request that has loaded (its program is about to be named) is no longer
// what a read answers; a request posted behind it still is.
TEST(HostQueue, TheStateOfALoadedRequestIsNoLongerWanted) {
  Gate gate;
  HostQueue* queue = nullptr;
  HostQueue q(
      [&](const HostQueue::Request& r) {
        if (r.program != 1) return;
        queue->loaded();
        gate.pass();
      },
      [](int32_t) {});
  queue = &q;
  std::vector<uint8_t> got;
  HostQueue::Request first = program(1);
  first.state = {'A'};
  q.post(first);
  gate.waitEntered();
  EXPECT_FALSE(q.wanted(got));
  EXPECT_TRUE(q.busy()) << "loaded, the request still runs";
  HostQueue::Request next = program(2);
  next.state = {'B'};
  q.post(next);
  ASSERT_TRUE(q.wanted(got));
  EXPECT_EQ(got, std::vector<uint8_t>{'B'});
  gate.open = true;
  q.settle();
  EXPECT_FALSE(q.wanted(got));
}
