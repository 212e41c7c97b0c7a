// The engine object under concurrent use: an audio thread calling prcss
// about every millisecond over four instances, three threads of typed calls
// and broadcasts, a writer-side program-list rebuild every 50 ms and one
// instance whose typed get of code 999 throws. A watchdog fails the run when
// no thread makes progress for 20 s (a deadlock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/plugin/EngFixture.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

namespace {

// QuietFake: answers from its script like the scripted fake, but keeps no
// call record for the calls this test makes by the ten thousand, and runs
// its audio block without allocating.
class QuietFake : public InstanceFake {
 public:
  std::atomic<int64_t> blocks{0}, sets{0};
  bool throws = false;

  int32_t getbi(int32_t c, CoreCidx*) override {
    if (throws && c == 999) throw std::runtime_error("instance failure");
    return c == 299 ? 5 : 0;
  }
  bool getbb(int32_t c, CoreCidx*) override { return c == 440; }
  CoreStrg getbs(int32_t c, CoreCidx*) override { return CoreStrg(c == 440 ? "list" : "NULL"); }
  int16_t getbh(int32_t c, CoreCidx*) override { return c == 441 ? int16_t{0} : int16_t{0}; }
  void setbb(int32_t, bool, CoreCidx*) override { ++sets; }
  void setbs(int32_t, CoreStrg, CoreCidx*) override { ++sets; }
  void setbl(int32_t, int32_t, CoreCidx*) override { ++sets; }
  void setbi(int32_t, int, CoreCidx*) override { ++sets; }
  void setbv(int32_t, CoreCidx*) override { ++sets; }
  double getbd(int32_t, CoreCidx* ix) override { return ix ? ix->index : 0; }
  void prcss(const BlockCtx&) override { ++blocks; }
};

}  // namespace

TEST(CoreEngnThreaded, TypedCallsBroadcastsRebuildsAndAudio) {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  std::vector<QuietFake*> quiet;
  for (int i = 0; i < 4; ++i) {
    auto f = std::make_shared<QuietFake>();
    f->throws = i == 3;
    quiet.push_back(f.get());
    fakes.push_back(f);
  }
  EngRig rig(fakes);
  CoreEngn& eng = *rig.eng;

  std::atomic<bool> stop{false};
  std::atomic<int64_t> progress{0};
  std::atomic<int64_t> allocs{0}, calls{0}, thrown{0}, rebuilds{0};

  std::thread audio([&] {
    while (!stop) {
      allocs += guardedBlock(eng);
      ++calls;
      ++progress;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      int n = 0;
      while (!stop) {
        CoreCidx ix{n % 6, t};
        switch ((n + t) % 6) {
          case 0: EXPECT_EQ(eng.getbi(299, nullptr, -1), 5); break;
          case 1: eng.setbb(144, true, nullptr, -1); break;  // a broadcast
          case 2: eng.setbs(430, CoreStrg(n), &ix, -1); break;
          case 3:
            try {
              eng.getbi(999, nullptr, 3);
            } catch (const std::runtime_error&) {
              ++thrown;
            }
            break;
          case 4: eng.setbv(584, nullptr, 0); break;  // a broadcast
          default: {
            CoreFtab<double> d(4);
            d.req = {1, 0, 1, 1};
            eng.getad(20, &d, static_cast<int16_t>(t));
            EXPECT_EQ(d.vals[2], 2.0);
            (void)eng.getbs(433, &ix, -1);
          }
        }
        ++n;
        ++progress;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  std::thread writer([&] {
    while (!stop) {
      eng.rblst();
      ++rebuilds;
      ++progress;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::thread watchdog([&] {
    int64_t seen = -1;
    int still = 0;
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int64_t now = progress.load();
      still = now == seen ? still + 1 : 0;
      seen = now;
      if (still >= 200) {
        std::fprintf(stderr, "no progress for 20 s: deadlock\n");
        std::abort();
      }
    }
  });

  // Run until every kind of work has happened many times over, side by
  // side: a thousand audio blocks, through the instances too, ten rebuilds
  // and ten thrown gets (at most 20 s).
  auto ranBlocks = [&] {
    int64_t n = 0;
    for (QuietFake* q : quiet) n += q->blocks.load();
    return n;
  };
  EXPECT_TRUE(until([&] {
    return calls.load() >= 1000 && ranBlocks() > 0 && rebuilds.load() >= 10 && thrown.load() >= 10;
  })) << calls.load() << " blocks, " << rebuilds.load() << " rebuilds, " << thrown.load() << " thrown";
  stop = true;
  audio.join();
  for (auto& c : callers) c.join();
  writer.join();
  watchdog.join();

  EXPECT_EQ(allocs.load(), 0);
  EXPECT_GT(thrown.load(), 0);
  EXPECT_GT(rebuilds.load(), 0);
  // Every block either ran the graph or took the counted empty path.
  // The graph ran blocks through the instances; the rest took the counted
  // empty path.
  int64_t ran = 0;
  for (QuietFake* q : quiet) ran += q->blocks.load();
  EXPECT_GT(ran, 0);
  EXPECT_LE(eng.empties(), calls.load());
  EXPECT_EQ(eng.lock().freeSlots(), 16);
  EXPECT_FALSE(eng.lock().writerActive());
  for (QuietFake* q : quiet) EXPECT_GT(q->sets.load(), 0);
}
