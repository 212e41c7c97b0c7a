// The program's envelope-follower feeds: per-block alignment delays, rate
// changes, the frames fed before and after the processing, and the feeds the
// module instances push into.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/program/CoreProg.h"
#include "engine/program/EvfFeed.h"
#include "tests/modulation/EvfmRig.h"
#include "tests/program/ProgRig.h"
#include "tests/support/AllocGuard.h"

namespace {

// A follower of the given kind with fixed times, reading both signal pairs.
CoreEvfm::Args followerArgs(int16_t kind) {
  CoreEvfm::Args a = EvfmRig::args(kind, 10, 40);
  a.outbal = 0.5;
  return a;
}

// A follower standing apart from any program, set up like one of the
// program's: what the program feeds must match what is pushed into it.
struct Twin : EvfmRig {
  explicit Twin(const CoreEvfm::Args& a) { f->setup(a); }
};

// Four different values, so a feed that swaps channels or pairs does not pass the same frame.
constexpr double kMl = 0.5, kMr = -0.25, kSl = 0.125, kSr = 0.75;

// ---- Alignment delay per block.

struct DlyCase {
  // Doubles as the test name suffix, so it may hold only letters, digits and underscores.
  const char* label;
  int16_t kind;
  bool active;
  int32_t evfmax;  // the follower is EVF4
  int32_t block;
  // Upper bound of the window for kind 3; the other kinds in the table end with window 0 whatever
  // it is.
  int32_t capacity;
  int32_t delay, window;
  double recip;
};

class ProgEvfdly : public ::testing::TestWithParam<DlyCase> {};

TEST_P(ProgEvfdly, DelayAndWindowByKind) {
  const DlyCase& c = GetParam();
  ProgRig rig;
  CoreProg p(rig.args());
  // evfmax is the index of the last follower in use, not a count: 3 still reaches evfs.at(3), 2
  // does not.
  p.evfmax = c.evfmax;
  CoreEvfm& m = *p.evfs.at(3);
  m.setup(followerArgs(c.kind));
  if (!c.active) m.unlod();
  // The capacity has to be in place before evfdly, whose window for kind 3 is limited by it.
  m.setcap(c.capacity);
  p.evfdly(c.block);
  EXPECT_EQ(m.delay(), c.delay);
  EXPECT_EQ(m.window(), c.window);
  EXPECT_DOUBLE_EQ(m.windowRecip(), c.recip);
}

// Kinds 1 and 2 are delayed by half a block, rounded down (63 gives 31). Kind 3 is delayed by the
// whole block and has a window of min(block, capacity) with the reciprocal 1 / (window + 1): block
// 256 at capacity 100 gives delay 256, window 100 and 1/101, and capacity 0 gives 1 without a
// division by zero. The rows for kinds 0 and 4, an unloaded follower and one past evfmax expect
// delay 0, window 0 and reciprocal 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProgEvfdly,
    ::testing::Values(DlyCase{"kind0_inactive", 0, true, 3, 64, 100, 0, 0, 1.0},
                      DlyCase{"kind1_half", 1, true, 3, 64, 100, 32, 0, 1.0},
                      DlyCase{"kind1_odd_block", 1, true, 3, 63, 100, 31, 0, 1.0},
                      DlyCase{"kind2_half", 2, true, 3, 128, 100, 64, 0, 1.0},
                      DlyCase{"kind3_within_capacity", 3, true, 3, 64, 100, 64, 64, 1.0 / 65.0},
                      DlyCase{"kind3_window_above_capacity", 3, true, 3, 256, 100, 256, 100, 1.0 / 101.0},
                      DlyCase{"kind3_no_capacity", 3, true, 3, 32, 0, 32, 0, 1.0},
                      DlyCase{"kind4_left_alone", 4, true, 3, 64, 100, 0, 0, 1.0},
                      DlyCase{"kind1_unloaded", 1, false, 3, 64, 100, 0, 0, 1.0},
                      DlyCase{"beyond_evfmax", 1, true, 2, 64, 100, 0, 0, 1.0}),
    [](const ::testing::TestParamInfo<DlyCase>& i) { return i.param.label; });

TEST(CoreProgEvfTest, AlignmentDelayReachesTheDelayLine) {
  ProgRig rig;
  CoreProg p(rig.args());
  CoreEvfm::Args a = followerArgs(2);
  a.direct_route = true;
  a.inalign = 64;
  p.evfs.at(0)->setup(a);
  ASSERT_EQ(p.evfs.at(0)->lineDelay(), 64);
  // Kind 2 takes half the block, so 32 moves the line from its initial 64 to 16.
  p.evfdly(32);
  EXPECT_EQ(p.evfs.at(0)->lineDelay(), 16);
  p.evfdly(200);
  // Half of 200 is stored as the delay even though the line does not take it, so delay() and
  // lineDelay() can differ.
  EXPECT_EQ(p.evfs.at(0)->delay(), 100);
  EXPECT_EQ(p.evfs.at(0)->lineDelay(), 16) << "a delay past the line's length leaves the line alone";
}

// ---- Rate change.

TEST(CoreProgEvfTest, RateReachesEveryFollowerInUse) {
  ProgRig rig;
  CoreProg p(rig.args());
  p.evfmax = CoreProg::kEvfs - 1;
  // Gives the first counter a value that can be recognised in the second after the rate change.
  p.evfs.at(5)->addcnt(7);
  p.evfrt(96000);
  for (uint32_t i = 0; i < static_cast<uint32_t>(CoreProg::kEvfs); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.evfs.at(i)->rate(), 96000);
    EXPECT_EQ(p.evfs.at(i)->counter(2), 96000);
  }
  EXPECT_EQ(p.evfs.at(5)->counter(1), 7) << "the first counter is copied into the second";
  // With evfmax 0 the follower at index 0 is still in use.
  p.evfmax = 0;
  p.evfrt(44100);
  EXPECT_EQ(p.evfs.at(0)->rate(), 44100);
  EXPECT_EQ(p.evfs.at(1)->rate(), 96000) << "followers past evfmax keep their rate";
}

// ---- Feeds before and after the processing.

TEST(CoreProgEvfTest, FeedFromSamplesOrSourceSlot) {
  ProgRig rig;
  CoreProg p(rig.args());
  p.evfmax = 1;
  const CoreEvfm::Args plain = followerArgs(1);
  CoreEvfm::Args bysrc = plain;
  // With bysource set, the follower takes its input from the slot named by insrc and ignores the
  // four samples passed to evfin.
  bysrc.bysource = true;
  bysrc.insrc = "PRM3";
  p.evfs.at(0)->setup(plain);
  p.evfs.at(1)->setup(bysrc);
  const double v = -0.5;
  p.sources->find_(CoreStrg("PRM3"), CoreStrg(""))->value.store(v);
  Twin samples(plain), slot(plain);
  for (int i = 0; i < 48; ++i) {
    p.evfin(kMl, kMr, kSl, kSr, 0);
    samples.f->feed_(kMl, kMr, kSl, kSr);
    // The slot's -1..1 range is mapped to 0..1 before it is pushed: -0.5 becomes 0.25.
    slot.f->push_((v + 1.0) * 0.5, 0.0, 0.0);
  }
  // The envelopes are compared only after run has worked through the 48 pending frames, in the
  // program's followers and the twins alike.
  p.evfs.at(0)->run(true);
  p.evfs.at(1)->run(true);
  samples.f->run(true);
  slot.f->run(true);
  ASSERT_NE(samples.f->envelope(), slot.f->envelope()) << "the two feeds must be told apart";
  EXPECT_EQ(p.evfs.at(0)->pending(), samples.f->pending());
  EXPECT_DOUBLE_EQ(p.evfs.at(0)->envelope(), samples.f->envelope());
  EXPECT_EQ(p.evfs.at(1)->pending(), slot.f->pending());
  EXPECT_DOUBLE_EQ(p.evfs.at(1)->envelope(), slot.f->envelope());
}

TEST(CoreProgEvfTest, OutputSideFollowersAreFedAfterTheProcessing) {
  ProgRig rig;
  CoreProg p(rig.args());
  p.evfmax = 2;
  for (uint32_t i = 0; i < 3; ++i) p.evfs.at(i)->setup(followerArgs(1));
  CoreEvfm& in = *p.evfs.at(0);
  CoreEvfm& out = *p.evfs.at(1);
  CoreEvfm& held = *p.evfs.at(2);
  // Marks the follower as output side: with post set, evfot feeds it instead of evfin.
  out.setos(true);
  held.hold_(true);

  p.evfin(kMl, kMr, kSl, kSr, 1);
  EXPECT_EQ(in.pending(), 1);
  EXPECT_EQ(out.pending(), 0) << "skipped before the processing when post is set";
  EXPECT_EQ(held.pending(), 0) << "a held follower ignores the feed";

  // evfot copies the inverse of this switch into the follower's filter-off flag with each frame it
  // feeds: 0 sets the flag, 1 clears it.
  p.enablesidechainfilter = 0;
  p.evfot(kMl, kMr, kSl, kSr, 1);
  EXPECT_EQ(in.pending(), 1) << "input-side followers are not fed after";
  EXPECT_EQ(out.pending(), 1);
  EXPECT_TRUE(out.filtoff());

  p.enablesidechainfilter = 1;
  p.evfot(kMl, kMr, kSl, kSr, 1);
  EXPECT_EQ(out.pending(), 2);
  EXPECT_FALSE(out.filtoff());

  p.enablesidechainfilter = 0;
  // The switch is 0 here, yet the flag stays clear as the last call left it: without post, evfot
  // touches neither the frames nor the flag.
  p.evfot(kMl, kMr, kSl, kSr, 0);
  EXPECT_EQ(out.pending(), 2) << "nothing after the processing without post";
  EXPECT_FALSE(out.filtoff());

  // Brings the count to 3 and sets the flag, so that the next feed before the processing has
  // something to clear.
  p.evfot(kMl, kMr, kSl, kSr, 1);
  ASSERT_TRUE(out.filtoff());
  p.evfin(kMl, kMr, kSl, kSr, 0);
  EXPECT_EQ(out.pending(), 4) << "without post the output side is fed before too";
  EXPECT_FALSE(out.filtoff()) << "the feed before clears the filter-off flag";

  // Now on the output side but still held, so the hold is shown to block evfot as well. After the
  // release the count is 1, so frames that arrived during the hold are dropped, not kept for
  // later.
  held.setos(true);
  p.evfot(kMl, kMr, kSl, kSr, 1);
  EXPECT_EQ(held.pending(), 0);
  held.hold_(false);
  p.evfot(kMl, kMr, kSl, kSr, 1);
  EXPECT_EQ(held.pending(), 1);
}

TEST(CoreProgEvfTest, ModuleInstancesPushThroughTheFeeds) {
  ProgRig rig;
  CoreProg p(rig.args());
  ASSERT_EQ(p.evfins.count(), static_cast<uint32_t>(CoreProg::kEvfs));
  p.evfs.at(2)->setup(followerArgs(1));
  for (uint32_t i = 0; i < static_cast<uint32_t>(CoreProg::kEvfs); ++i) {
    const auto* f = dynamic_cast<const EvfFeed*>(p.evfins.at(i).get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->follower().get(), p.evfs.at(i).get()) << i;
  }
  EvfInput& in = *p.evfins.at(2);
  in.push_(0.25, 0, 0);
  in.push_(0.25, 0, 0);
  EXPECT_EQ(p.evfs.at(2)->pending(), 2);
  // Here pending() returns a reference to the feed's mailbox, so addresses are compared; on a
  // follower pending() is the number of waiting frames.
  EXPECT_NE(&in.pending(), &p.evfins.at(3)->pending()) << "one mailbox per follower";
}

TEST(CoreProgEvfTest, PerSampleFeedsAllocateNothing) {
  ProgRig rig;
  CoreProg p(rig.args());
  p.evfmax = CoreProg::kEvfs - 1;
  for (uint32_t i = 0; i < static_cast<uint32_t>(CoreProg::kEvfs); ++i) {
    // Kinds 1 to 3 in turn, with odd indices on the output side, so both feeds have followers to
    // serve in each guarded frame.
    p.evfs.at(i)->setup(followerArgs(static_cast<int16_t>(1 + i % 3)));
    p.evfs.at(i)->setos(i % 2 == 1);
  }
  p.evfdly(256);
  // One frame through both feeds ahead of the guard keeps any first-call work out of the
  // measurement.
  p.evfin(kMl, kMr, kSl, kSr, 1);
  p.evfot(kMl, kMr, kSl, kSr, 1);
  // run is not called in between, so this also covers feeding far beyond one block of 256.
  EXPECT_NO_ALLOC(for (int s = 0; s < 1024; ++s) {
    p.evfin(kMl, kMr, kSl, kSr, 1);
    p.evfot(kMl, kMr, kSl, kSr, 1);
  });
  EXPECT_NO_ALLOC(p.evfdly(128));
}

}  // namespace
