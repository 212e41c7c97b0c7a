// "basicmaster" across threads: the document transform writes under the
// slot's lock, and parameter storms while audio runs and the workers
// re-prepare or swap members (run under ThreadSanitizer and ASan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/processors/CoreEmfn.h"
#include "tests/processors/MasterRig.h"
#include "tests/support/Until.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast from priv0 is unchecked, so call this only on a master whose prepr has succeeded, as
// the lock test does.
CoreEmfn& worker(CoreMins& m) { return *static_cast<CoreEmfn*>(m.stb().priv0); }

std::string transforms() {
  return "<TRANSFORM1>1;2;3;4</TRANSFORM1><EXTERNALTRANSFORM1>1</EXTERNALTRANSFORM1>"
         "<CONSTTRANSFORM1>1</CONSTTRANSFORM1><TYPETRANSFORM1>0</TYPETRANSFORM1>"
         "<TRANSFORM2>a.txt;b.txt;c.txt</TRANSFORM2><EXTERNALTRANSFORM2>2</EXTERNALTRANSFORM2>"
         "<FILENAMEDOCUMENTTRANSFORM2>2</FILENAMEDOCUMENTTRANSFORM2>"
         "<TRANSFORM3>0.5;1</TRANSFORM3><EXTERNALTRANSFORM3>2</EXTERNALTRANSFORM3>"
         "<CONSTTRANSFORM3>1</CONSTTRANSFORM3><TYPETRANSFORM3>1</TYPETRANSFORM3>";
}

}  // namespace

// The test thread holds the slot's lock itself while a second thread calls xfapp. An empty
// document during the hold and a filled one after the release show that the write waits for the
// lock.
TEST(BasicmasterThreaded, DocumentTransformWritesUnderTheSlotLock) {
  rig::Program p;
  p.member(1, 1.0);
  p.write("a.txt", "alpha");
  p.write("b.txt", "bravo");
  CoreMins& m = p.master(10, "1", {{1, 1}},
                         "<TRANSFORM1>a.txt;b.txt</TRANSFORM1><EXTERNALTRANSFORM1>1</EXTERNALTRANSFORM1>"
                         "<FILENAMEDOCUMENTTRANSFORM1>2</FILENAMEDOCUMENTTRANSFORM1>");
  ASSERT_GE(m.prepr(48000, 64, p.fsys, 0), 0);
  CoreEmfn& w = worker(m);
  CoreMins& one = *p.ins[0];
  CoreSema& lock = *one.stb().locks.at(1);
  // Taken before the thread starts; otherwise xfapp could finish first and the empty check below
  // would fail.
  lock.acqre();
  std::atomic<bool> wrote{false}, ended{false};
  std::thread t([&]() {
    wrote = w.xfapp(0, one, true);
    ended = true;
  });
  // Gives the thread time to reach the lock. If it starts late, the check below still passes but
  // proves less.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(one.stb().docs.at(1)->count(), 0u) << "written while the slot's lock was held";
  lock.relse();
  ASSERT_TRUE(until([&] { return ended.load(); })) << "the write ends once the slot's lock is free";
  t.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(std::string(one.doctx(1).text()), "alpha");
  // The count exceeds the five letters of "alpha" by two, so it is not the text length.
  EXPECT_EQ(one.stb().docs.at(1)->count(), 7u);
}

TEST(BasicmasterThreaded, ParameterStormsDuringAudioAndWorkerActivity) {
  struct Row {
    const char* label;
    std::vector<std::pair<int, double>> consts;
  } rows[] = {
      {"synchronous, locking off", {{1, 1}}},
      {"synchronous, locking on", {{1, 4}, {5, 1}}},
      {"asynchronous, swap at once", {{1, 1}, {6, 1}}},
      {"asynchronous, monitored swap", {{1, 1}, {6, 1}, {7, 1}}},
      {"asynchronous, crossfade", {{1, 1}, {6, 1}, {9, 2000}, {10, 500}}},
      {"asynchronous, crossfade, mid/side", {{1, 1}, {4, 4}, {6, 1}, {9, 1000}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh program for each row keeps documents, sources and workers of one configuration out
    // of the next.
    rig::Program p(500);
    p.member(1, 1.0, 3);
    p.member(2, 1.0, 1, 0, 4);
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) p.write(f, std::string(f) + " body");
    CoreMins& m = p.master(10, "1;2", r.consts, transforms());
    ASSERT_GT(m.prepr(48000, 64, p.fsys, 0), 0);
    m.ctlup(0.0, 0, 0, 0);
    // The storm thread only stores into the parameter sources.
    std::vector<CoreMslt*> src;
    // The sources BUS1 to BUS4 are looked up here, before the storm starts, so that its loop does
    // no lookups. The raw pointers rely on p, which outlives the joined thread.
    for (int i = 1; i <= 4; ++i)
      src.push_back(p.msrc->find_(CoreStrg(("BUS" + std::to_string(i)).c_str()), CoreStrg("t")).get());
    std::atomic<bool> stop{false};
    std::thread storm([&]() {
      // The fixed seed repeats the same values for every row; only the thread timing varies.
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      while (!stop.load()) {
        for (CoreMslt* s : src) s->value.store(u(rng));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    // The run is bounded by time, not blocks: with a 200 microsecond pause per block, 400 ms
    // allows at most about 2000 blocks.
    const auto end = Clock::now() + std::chrono::milliseconds(400);
    std::vector<double> l(64), rr(64);
    double phase = 0.0;
    bool finite = true;
    while (Clock::now() < end) {
      // The buffers are refilled each time because run leaves its output in them; phase carries
      // on, so the sine has no jump between blocks.
      for (size_t k = 0; k < 64; ++k, phase += 0.01) l[k] = rr[k] = 0.5 * std::sin(phase);
      rig::run(m, l, rr, 64);
      for (size_t k = 0; k < 64; ++k) finite = finite && std::isfinite(l[k]) && std::isfinite(rr[k]);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    storm.join();
    EXPECT_TRUE(finite);
    // Releasing the master while its worker may be busy.
    m.unlod();
    EXPECT_FALSE(m.prepared());
  }
}
