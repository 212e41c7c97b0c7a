#include "engine/modulation/CoreDlyr.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/modulation/CoreXtrm.h"

namespace {

struct Stage {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CorePool> pool{new CorePool};
  CoreDlyr dlyr{pool, CoreStrg("DELAYER"), reg, reg->find_(CoreStrg("DELAYER1"), CoreStrg(""))};
  CoreMslt& shown() { return *reg->slotn(98); }
  // lineDelay: measured delay of line i: push an impulse and count.
  int lineDelay(int i) {
    CoreDlyl& l = **dlyr.rec.lines.at(i);
    l.clear();
    // Let any crossfade finish first.
    for (int k = 0; k < 1000; ++k) l.tick_(0.0);
    if (l.tick_(1.0) == 1.0) return 0;
    for (int k = 1; k < 1000; ++k)
      if (l.tick_(0.0) == 1.0) return k;
    return -1;
  }
};

}  // namespace

TEST(CoreDlyr, SetupBuildsLinesAndClampsTheFade) {
  Stage s;
  s.dlyr.setup(10000, 0, 480, CoreStrg("ON"), 480, 0, false, false);
  CoreDlyr::Record& r = s.dlyr.rec;
  EXPECT_TRUE(r.isena());
  EXPECT_FALSE(r.active);
  EXPECT_EQ(r.lastterm, -1);
  EXPECT_EQ(r.offset, 0);
  ASSERT_EQ(r.lines.count(), 2u);
  EXPECT_EQ((*r.lines.at(0))->fade(), 240);  // min(fade, maximum / 2)
  EXPECT_EQ((*r.lines.at(0))->length(), 481);
  EXPECT_DOUBLE_EQ(r.scale, 1.0 / 480);
  EXPECT_DOUBLE_EQ(r.scalet, 1.0 / 10000);
  EXPECT_EQ(s.dlyr.fadeout.count(), 240u);
  EXPECT_EQ(*s.dlyr.fadeout.at(0), 1.0);
  EXPECT_EQ(*s.dlyr.fadein.at(0), 0.0);
}

TEST(CoreDlyr, NoMaximumStaysDisabled) {
  Stage s;
  s.dlyr.setup(0, 0, -1, CoreStrg("ON"), 96, 0, false, false);
  EXPECT_FALSE(s.dlyr.rec.isena());
  EXPECT_EQ(s.dlyr.rec.lines.count(), 0u);
  double l = 1.0, r = 2.0;
  s.dlyr.rec.procs(l, r);
  EXPECT_EQ(l, 1.0);
  s.dlyr.rec.updte(48000, 120);  // nothing to do
}

// Without terms: delay = (max - min) * target + min, rounded by the +0.05
// rule, shown as 2 * delay / max - 1.
TEST(CoreDlyr, DelayFromTheSourceWithoutTerms) {
  struct Case {
    int maxd, mind;
    double target;  // 0..1
    int delay;
    double shown;
  };
  const Case cases[] = {{100, 20, 0.5, 60, 0.2}, {480, 100, 0.5, 290, 2.0 * 290 / 480 - 1}, {100, 0, 1.0, 100, 1.0},
                        {100, 0, 0.0, 0, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.maxd << " min " << c.mind << " target " << c.target);
    Stage s;
    s.dlyr.setup(0, 0, c.maxd, CoreStrg("MIX1"), 0, c.mind, false, false);
    s.reg->slotn(19)->value.store(2.0 * c.target - 1.0);
    s.dlyr.rec.updte(48000, 120);
    EXPECT_EQ(s.lineDelay(0), c.delay) << c.maxd << " " << c.target;
    EXPECT_EQ(s.lineDelay(1), c.delay);
    EXPECT_NEAR(s.shown().value.load(), c.shown, 1e-12);
    EXPECT_EQ(s.dlyr.rec.active != 0, c.delay > 0);
  }
}

TEST(CoreDlyr, TermsSumClampedToTheRange) {
  Stage s;
  s.dlyr.setup(10000, 1000, 480, CoreStrg("ON"), 96, 0, false, true);
  CoreHndl<CoreXfrm> xf(new CoreXfrm);
  CoreDlyr::Record& r = s.dlyr.rec;
  for (int i = 0; i < 2; ++i) {
    r.terms[i] = CoreHndl<CoreXtrm>(new CoreXtrm(CoreStrg("DELAYER") + CoreStrg(i + 1), xf, s.reg));
    r.terms[i]->fn = xf->find(CoreStrg("lfo"));
    r.terms[i]->va->setsr(CoreStrg("1"), -1.0, 1.0);  // u = 1
  }
  r.lastterm = 1;
  r.terms[0]->vb->setsr(CoreStrg("2500"), -1.0, 1.0);
  r.terms[1]->vb->setsr(CoreStrg("1500"), -1.0, 1.0);
  r.updte(48000, 120);  // 4000 us = 192 samples
  EXPECT_EQ(s.lineDelay(0), 192);
  EXPECT_EQ(s.lineDelay(1), 0);  // right channel kept undelayed
  EXPECT_NEAR(s.shown().value.load(), 2.0 * 0.4 - 1.0, 1e-12);
  // Above the maximum: the maximum, shown as +1.
  r.terms[1]->vb->setsr(CoreStrg("20000"), -1.0, 1.0);
  r.updte(48000, 120);
  EXPECT_EQ(s.lineDelay(0), 480);
  EXPECT_NEAR(s.shown().value.load(), 1.0, 1e-12);
  // A tempo of 0 changes nothing.
  r.terms[1]->vb->setsr(CoreStrg("0"), -1.0, 1.0);
  r.updte(48000, 0);
  EXPECT_EQ(s.lineDelay(0), 480);
  // Below 1 Hz of rate: delay 0, the display untouched.
  r.updte(0.5, 120);
  EXPECT_EQ(s.lineDelay(0), 0);
  EXPECT_NEAR(s.shown().value.load(), 1.0, 1e-12);
}

TEST(CoreDlyr, OffsetAndResetAndCrossfadedChange) {
  Stage s;
  s.dlyr.setup(0, 0, 200, CoreStrg("MIX2"), 16, 0, false, false);
  CoreDlyr::Record& r = s.dlyr.rec;
  s.reg->slotn(20)->value.store(0.0);  // target 0.5: 100 samples
  r.offset = -40;
  r.updte(48000, 120);
  EXPECT_EQ(s.lineDelay(0), 60);
  // Same target again: nothing recomputed. A new target starts a crossfade.
  CoreDlyl& line = **r.lines.at(0);
  for (int k = 0; k < 300; ++k) line.tick_(1.0);
  s.reg->slotn(20)->value.store(1.0);
  r.updte(48000, 120);
  EXPECT_EQ(line.countdown(), 15);
  // procs ticks both lines in place.
  double a = 2.0, b = 3.0;
  r.procs(a, b);
  EXPECT_EQ(a, 1.0);  // all old signal at the start of the crossfade
  r.reset();
  EXPECT_FALSE(r.isena());
  EXPECT_EQ(r.lastterm, -1);
  EXPECT_EQ(r.lasttarget, CoreDlyr::Record::kNone);
  a = 2.0;
  r.procs(a, b);
  EXPECT_EQ(a, 2.0);  // disabled: passes
}
