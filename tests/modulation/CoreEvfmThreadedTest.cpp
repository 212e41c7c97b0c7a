// synch against a feeder thread that reports pushed samples into the
// follower's sample counter while the processing thread aligns with it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/modulation/EvfmRig.h"
#include "tests/support/Until.h"

namespace {

// Kind 61 ramps by 1/(maximum release) per pushed sample, so its envelope
// counts the frames that synch pushed.
constexpr int32_t kRamp = 1000000;

}  // namespace

TEST(CoreEvfmThreaded, SynchWithFeederThread) {
  for (bool pad : {false, true}) {
    EvfmRig rig;
    rig.f->setup(EvfmRig::args(61, 10, kRamp));
    std::atomic<bool> go{false};
    constexpr int kReports = 2000;
    std::thread feeder([&] {
      ASSERT_TRUE(spinUntil([&] { return go.load(); }));
      for (int i = 0; i < kReports; ++i) rig.f->addcnt(1);
    });
    go.store(true);
    int64_t pushed = 0;
    for (int round = 0; round < 50; ++round) {
      const int32_t before = rig.f->counter(0);
      const int32_t target = 100 * (round + 1);
      rig.f->synch(target, pad);
      rig.f->block();
      const int64_t now = static_cast<int64_t>(std::llround(rig.f->envelope() * kRamp));
      const int64_t step = now - pushed;
      pushed = now;
      if (pad) {
        EXPECT_EQ(step, target) << "round " << round;
      } else {
        // Only what the counter lacked when synch read it: at most what it
        // lacked before the call, and nothing once the feeder is past it.
        EXPECT_LE(step, std::max<int64_t>(0, target - before)) << "round " << round;
        EXPECT_GE(step, 0) << "round " << round;
      }
    }
    feeder.join();
    // The counter holds every report plus the feed steps of 257 frames.
    const int32_t c = rig.f->counter(0);
    EXPECT_EQ((c - kReports) % 257, 0) << "pad " << pad;
    EXPECT_GE(c, kReports);
  }
}
