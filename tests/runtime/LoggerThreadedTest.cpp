#include "engine/runtime/Logger.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "engine/runtime/LogHook.h"
#include "engine/runtime/LogQueue.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

// Threads log while another keeps moving the log between two folders: every
// line lands whole in one of the two files, none is lost or torn.
TEST(LoggerThreaded, SettingsChangeWhileThreadsLog) {
  LogCapture cap(3);
  const std::string a = cap.dir() + "/a/";
  const std::string b = cap.dir() + "/b/";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  logfold(CoreStrg(a.c_str()));

  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::atomic<bool> done{false};
  std::thread mover([&] {
    bool toB = true;
    while (!done.load()) {
      logfold(CoreStrg((toB ? b : a).c_str()));
      toB = !toB;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        logmsg(CoreStrg(("line " + std::to_string(t) + " " + std::to_string(i) + " with some padding text").c_str()), 1, 2);
    });
  for (std::thread& w : writers) w.join();
  done = true;
  mover.join();

  int total = 0;
  for (const std::string& f : {a + "test.log", b + "test.log"}) {
    for (const std::string& l : cap.lines(f)) {
      ++total;
      EXPECT_EQ(l.rfind(">-line ", 0), 0u) << l;
      EXPECT_TRUE(l.ends_with(" with some padding text<")) << l;
    }
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// Threads log into a small bound at once: the file never passes the bound,
// and every line in the two files is whole.
TEST(LoggerThreaded, ThreadsFillingTheBoundKeepItAndWholeLines) {
  LogCapture cap(3);
  const int64_t old = loglimitnow();
  loglimit(kLogLimitMin);
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  std::atomic<int64_t> largest{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t, &cap, &largest] {
      for (int i = 0; i < kLines; ++i) {
        logmsg(CoreStrg(("line " + std::to_string(t) + " " + std::to_string(i) + " with some padding text").c_str()), 1, 2);
        std::error_code ec;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(cap.path(), ec));
        if (!ec && size > largest.load()) largest.store(size);
      }
    });
  for (std::thread& w : writers) w.join();
  loglimit(old);

  EXPECT_LE(largest.load(), kLogLimitMin);
  EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(cap.path() + ".1")), kLogLimitMin);
  int total = 0;
  for (const std::string& f : {cap.path() + ".1", cap.path()}) {
    for (const std::string& l : cap.lines(f)) {
      ++total;
      EXPECT_EQ(l.rfind(">-line ", 0), 0u) << l;
      EXPECT_TRUE(l.ends_with(" with some padding text<")) << l;
    }
  }
  EXPECT_GT(total, 30);
}

// An audio thread's lines never touch the file on that thread: they are
// queued without allocating and the logger's own thread writes them, whole
// and in order, with the audio thread's id. With no logger thread running
// (nothing bound), a full queue drops further lines and counts them.
TEST(LoggerThreaded, AudioThreadLinesQueuedForTheLoggerThread) {
  {
    LogCapture cap(3);
    int64_t allocs = -1;
    unsigned long tid = 0;
    std::thread audio([&] {
      tid = plat::threadId();
      logrt(true);
      AllocGuard g;
      logHook("queued one");
      logHook("queued two");
      g.disarm();
      allocs = g.count();
      logrt(false);
    });
    audio.join();
    EXPECT_EQ(allocs, 0);
    ASSERT_TRUE(until([&] { return cap.raw().size() == 2; }));
    const auto lines = cap.raw();
    const std::string ids = std::to_string(plat::processId()) + "-" + std::to_string(tid) + " ";
    EXPECT_EQ(lines[0], ids + "***ERROR***> queued one");
    EXPECT_EQ(lines[1], ids + "***ERROR***> queued two");
  }
  {
    // Lines with numbers, put together in place: no allocation from the
    // text to the queue; a text longer than a queued line is cut.
    LogCapture cap(3);
    int64_t allocs = -1;
    std::thread audio([&] {
      logrt(true);
      const std::string longText(2 * LogQueue::kText, 'x');
      AllocGuard g;
      logerr(LogLine("unit ").add(3).add(" late by ").add(0.25).add(" ms of ").add(int64_t{1} << 40), 1);
      logmsg(LogLine("block ").add(-7).add(" gain ").add(1e-9), 2, 2);
      logmsg(LogLine(longText.c_str()), 0, 1);
      logmsg(LogLine("above the level"), 0, 4);
      g.disarm();
      allocs = g.count();
      logrt(false);
    });
    audio.join();
    EXPECT_EQ(allocs, 0);
    ASSERT_TRUE(until([&] { return cap.lines().size() == 3; }));
    const auto lines = cap.lines();
    EXPECT_EQ(lines[0], "***ERROR***> unit 3 late by 0.25 ms of 1099511627776");
    EXPECT_EQ(lines[1], ">--block -7 gain 1e-09<");
    EXPECT_EQ(lines[2].substr(0, 4), ">xxx");
    EXPECT_LT(lines[2].size(), LogQueue::kText);
  }
  const LogTexts* was = logbind(nullptr);
  const int16_t level = loglevel();
  loginit(3);
  const int64_t drops = logdrops();
  std::thread audio([] {
    logrt(true);
    const CoreStrg line("fills the queue");
    for (std::size_t i = 0; i < LogQueue::kSlots + 5; ++i) logmsg(line, 0, 1);
    logrt(false);
  });
  audio.join();
  EXPECT_EQ(logdrops() - drops, 5);
  logflush();  // nothing bound: the lines go nowhere, the queue is empty again
  loginit(level);
  logbind(was);
}

// The logger's thread looks at the queue only now and then once audio
// threads have been quiet, so what must not wait for it does not: a line of
// a thread that writes its own follows the lines queued before it, a flush
// writes them, and so does the unbinding, each before it returns.
TEST(LoggerThreaded, QueuedLinesAreWrittenWithoutWaitingForTheLoggerThread) {
  struct Case {
    const char* name;
    void (*after)();                 // what follows the queued lines
    std::vector<std::string> lines;  // the file's lines when it returned
  } cases[] = {
      {"another thread's line", [] { logmsg(CoreStrg("written"), 0, 1); }, {">queued one<", ">queued two<", ">written<"}},
      {"a flush", [] { logflush(); }, {">queued one<", ">queued two<"}},
      {"the unbinding", [] { logbind(nullptr); }, {">queued one<", ">queued two<"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture cap(3);
    std::thread audio([] {
      logrt(true);
      logmsg(CoreStrg("queued one"), 0, 1);
      logmsg(CoreStrg("queued two"), 0, 1);
      logrt(false);
    });
    audio.join();
    c.after();
    EXPECT_EQ(cap.lines(), c.lines);
  }
}

TEST(Logger, OnlyARegularFileWithOneNameIsWritten) {
  LogCapture cap(0);
  // A FIFO with no reader at the log path: the line is dropped at once
  // instead of blocking the caller.
  const std::string fifo = cap.dir() + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  logname(CoreStrg("fifo.log"));
  auto logged = std::async(std::launch::async, [] { logmsg(CoreStrg("to the fifo"), 0, 0); });
  if (logged.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the stuck writer finish
    logged.wait();
    ::close(unblock);
    FAIL() << "logging to a FIFO blocked";
  }

  // A log file with a second hard link: refused, so the log cannot be
  // steered into a file elsewhere.
  const std::string other = cap.dir() + "/other";
  { std::ofstream(cap.path()) << "keep\n"; }
  ASSERT_EQ(::link(cap.path().c_str(), other.c_str()), 0);
  logname(CoreStrg("test.log"));
  logmsg(CoreStrg("through the hard link"), 0, 0);
  std::ifstream in(other);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "keep\n");

  // With the second name gone the file is written again.
  ASSERT_EQ(::unlink(other.c_str()), 0);
  logmsg(CoreStrg("m"), 0, 0);
  const std::vector<std::string> lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(cap.raw()[0], "keep");
  EXPECT_EQ(lines[1], ">m<");
}
