// Envelope-follower module: feeding, pre-delay, sources, publication,
// unloading and re-setup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/modulation/CoreEvfm.h"
#include "tests/modulation/EvfmRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

// The measured sample of one frame, read through kind 63 (running maximum
// of the magnitude) after one feed.
TEST(CoreEvfm, FeedWeights) {
  struct Row {
    const char* label;
    double outbal, stereobal;
    int16_t sum;
    double inl, inr, outl, outr;
    double want;
  };
  const Row rows[] = {
      {"balance 1: output only", 1.0, 0.5, 0, 0.3, 0.3, 0.2, 0.1, 0.15},
      {"balance 0: input at half weight", 0.0, 0.5, 0, 0.3, 0.1, 0.9, 0.9, 0.2},
      {"balance -1: both at full weight", -1.0, 0.5, 0, 0.1, 0.2, 0.05, 0.15, 0.5},
      {"stereo 0.5, SUM 2, centred", 1.0, 0.5, 2, 0.0, 0.0, 0.4, 0.4, 0.0},
      {"stereo 0.5, SUM 2, left only", 1.0, 0.5, 2, 0.0, 0.0, 0.4, 0.0, 0.2},
      {"stereo 0: left doubled", 1.0, 0.0, 0, 0.0, 0.0, 0.4, 0.3, 0.4},
  };
  for (const Row& row : rows) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.outbal = row.outbal;
    a.stereobal = row.stereobal;
    a.summode = row.sum;
    rig.f->setup(a);
    rig.f->feed_(row.inl, row.inr, row.outl, row.outr);
    rig.f->block();
    EXPECT_NEAR(rig.f->envelope(), row.want, 1e-12) << row.label;
  }
}

// A routing-direct follower is delayed by the input alignment delay when the
// input weighs in, else by the output alignment delay; a zero delay builds
// no line.
TEST(CoreEvfm, RoutingDirectPreDelay) {
  struct Row {
    const char* label;
    double outbal;
    int32_t inalign, outalign;
    int delay;  // -1: no line
  };
  const Row rows[] = {
      {"input weighs in", 0.0, 5, 9, 5},
      {"output only", 1.0, 5, 9, 9},
      {"output only, no delay", 1.0, 5, 0, -1},
  };
  for (const Row& row : rows) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.direct_route = true;
    a.outbal = row.outbal;
    a.inalign = row.inalign;
    a.outalign = row.outalign;
    rig.f->setup(a);
    EXPECT_EQ(rig.f->hasPredelay(), row.delay >= 0) << row.label;
    int seen = -1;
    for (int i = 0; i < 20 && seen < 0; ++i) {
      rig.f->feed_(i == 0 ? 1.0 : 0.0, i == 0 ? 1.0 : 0.0, i == 0 ? 1.0 : 0.0, i == 0 ? 1.0 : 0.0);
      rig.f->block();
      if (rig.f->envelope() > 0) seen = i;
    }
    EXPECT_EQ(seen, row.delay < 0 ? 0 : row.delay) << row.label;
  }
}

// Direct coefficient sources: (value + 1)/2 + 0.5, limited to 1; one set
// source alone overrides only its own coefficient.
TEST(CoreEvfm, DirectCoefficientSources) {
  struct Row {
    const char* label;
    const char* atk;
    const char* rel;
    double lfo1, lfo2;
    double wantAtk, wantRel;
  };
  const double ka = std::exp(-1.0 / 10), kr = std::exp(-1.0 / 100);
  const Row rows[] = {
      {"both at -1", "LFO1", "LFO2", -1.0, -1.0, 0.5, 0.5},
      {"both at 0", "LFO1", "LFO2", 0.0, 0.0, 1.0, 1.0},
      {"above 0 limited to 1", "LFO1", "LFO2", 1.0, 0.5, 1.0, 1.0},
      {"attack only", "LFO1", "OFF", -0.5, 0.0, 0.75, kr},
      {"release only", "OFF", "LFO2", 0.0, -0.8, ka, 0.6},
  };
  for (const Row& row : rows) {
    EvfmRig rig;
    rig.setSlot("LFO1", row.lfo1);
    rig.setSlot("LFO2", row.lfo2);
    CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
    a.direct = true;
    a.datksrc = row.atk;
    a.drelsrc = row.rel;
    rig.f->setup(a);
    EXPECT_NEAR(rig.f->attackCoef(), row.wantAtk, 1e-12) << row.label;
    EXPECT_NEAR(rig.f->releaseCoef(), row.wantRel, 1e-12) << row.label;
  }
}

// Coefficients stay in 0..1: times at or below 0 are instant, kind 8's 1/t
// below one sample is 1.
TEST(CoreEvfm, CoefficientLimits) {
  struct Row {
    const char* label;
    int16_t kind;
    int32_t minatk, maxatk;
    double lfo1;  // attack source value
    double want;
  };
  const Row rows[] = {
      {"negative MINATTACK counts as 1 sample", 3, -50, -50, 0.0, std::exp(-1.0)},
      {"source below -1 gives a negative time", 3, 10, 100, -3.0, 0.0},
      {"kind 8 at one sample", 8, 1, 1, 0.0, 1.0},
      {"kind 8 below one sample", 8, 1, 3, -2.0, 1.0},
  };
  for (const Row& row : rows) {
    EvfmRig rig;
    rig.setSlot("LFO1", row.lfo1);
    CoreEvfm::Args a = EvfmRig::args(row.kind, row.minatk, 100);
    a.maxatk = row.maxatk;
    a.atksrc = "LFO1";
    rig.f->setup(a);
    EXPECT_NEAR(rig.f->attackCoef(), row.want, 1e-12) << row.label;
    for (double x : testsig::sine(200, 440.0, 48000.0, 0.5)) rig.f->push_(x, 0, 0);
    rig.f->run(false);
    EXPECT_TRUE(std::isfinite(rig.f->reading())) << row.label;
  }
}

// A sample that is not finite is fed as 0; the follower carries on.
TEST(CoreEvfm, NonFiniteSamplesCountAsZero) {
  EvfmRig rig;
  rig.f->setup(EvfmRig::args(3, 10, 100));
  rig.f->feed_(std::nan(""), 0, std::numeric_limits<double>::infinity(), std::nan(""));
  rig.f->push_(std::nan(""), 0, 0);
  rig.f->run(false);
  EXPECT_EQ(rig.f->envelope(), 0.0);
  for (int i = 0; i < 100; ++i) rig.f->push_(0.5, 0, 0);
  rig.f->run(false);
  EXPECT_GT(rig.f->envelope(), 0.4);
  EXPECT_TRUE(std::isfinite(rig.slot("EVF1")));
}

// Output sources: the reading is the output slot's unipolar value times the
// stage input saved at the last timing publication.
TEST(CoreEvfm, OutputSources) {
  EvfmRig rig;
  CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
  a.outsrc = true;
  a.oatksrc = "LFO1";
  a.orelsrc = "LFO2";
  a.eatert = true;
  rig.setSlot("LFO1", 0.0);   // 0.5
  rig.setSlot("LFO2", -0.5);  // 0.25
  rig.f->setup(a);
  for (int i = 0; i < 16; ++i) rig.f->push_(0.4, 0, 0);  // rising: attack; stage input 0.4
  rig.f->run(false);  // publishes with the stage input saved at set-up (0), then saves 0.4
  EXPECT_DOUBLE_EQ(rig.f->reading(), 0.0);
  rig.f->run(false);
  EXPECT_NEAR(rig.f->reading(), 0.5 * 0.4 * 1.5689347391281367, 1e-12);
  for (int i = 0; i < 16; ++i) rig.f->push_(0.0, 0, 0);  // falling: release
  rig.f->run(false);
  EXPECT_NEAR(rig.f->reading(), 0.25 * 0.4 * 1.5689347391281367, 1e-12);
}

// Publication: a disabled follower publishes -1; a reading above 1 is
// published as 2 x adjust gain - 1; timing values go to EAT, ERT and ECT.
TEST(CoreEvfm, Publication) {
  {
    EvfmRig rig;
    rig.setSlot("EVF1", 0.3);
    rig.f->setup(EvfmRig::args(0, 10, 100));  // EXP missing
    EXPECT_FALSE(rig.f->enabled());
    EXPECT_EQ(rig.slot("EVF1"), -1.0);
  }
  {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.adjust = 6.0;
    rig.f->setup(a);
    rig.f->push_(1.5, 0, 0);
    rig.f->run(false);
    EXPECT_NEAR(rig.slot("EVF1"), 2 * std::pow(10.0, -6.0 / 20) - 1, 1e-12);
  }
  {
    // Stage input 0: EAT from evftime(1, ...) = 0 and ERT from evftime(0, ...) = 0.
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
    a.eatert = true;
    rig.f->setup(a);
    EXPECT_EQ(rig.slot("EAT1"), -1.0);
    EXPECT_EQ(rig.slot("ERT1"), -1.0);
    for (int i = 0; i < 16; ++i) rig.f->push_(0.5, 0, 0);
    rig.f->run(false);
    const double q = rig.f->envelope() / 0.5;
    const double s = 0.01 / 48000.0;
    EXPECT_NEAR(rig.slot("EAT1"), 2 * CoreEvfm::evftime(1 - q, std::exp(-0.1), s) - 1, 1e-12);
    EXPECT_NEAR(rig.slot("ERT1"), 2 * CoreEvfm::evftime(q, std::exp(-0.01), s) - 1, 1e-12);
  }
  {
    // Charge counters: 16 rising samples: one switch to attack, then 15 counts.
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
    a.eaterks = true;
    a.minchatk = 5;
    rig.f->setup(a);
    for (int i = 1; i <= 16; ++i) rig.f->push_(i * 0.05, 0, 0);
    rig.f->run(false);
    EXPECT_EQ(rig.f->attackCount(), 15);
    EXPECT_EQ(rig.f->chargeCount(), 15);
    EXPECT_NEAR(rig.slot("EAT1"), 2 * (15 * 0.001 / 48000.0) - 1, 1e-15);
    EXPECT_NEAR(rig.slot("ECT1"), 2 * (15 * 0.001 / 48000.0) - 1, 1e-15);
    EXPECT_NEAR(rig.slot("ERT1"), -1.0, 1e-15);
  }
  {
    // Follower 6 has no timing slots of its own: "OFF" stays untouched.
    EvfmRig rig(6);
    rig.setSlot("OFF", -1.0);
    CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
    a.eatert = true;
    a.eaterks = true;
    rig.f->setup(a);
    for (int i = 1; i <= 16; ++i) rig.f->push_(i * 0.05, 0, 0);
    rig.f->run(false);
    EXPECT_EQ(rig.reg->slotn(CoreMsrc::kOff)->value.load(), -1.0);
    EXPECT_GT(rig.slot("EVF6"), -1.0);
  }
}

// evftime: ln a x s / ln k, 0 outside its domain.
TEST(CoreEvfm, Evftime) {
  EXPECT_NEAR(CoreEvfm::evftime(0.5, 0.9, 2.0), std::log(0.5) * 2 / std::log(0.9), 1e-15);
  EXPECT_EQ(CoreEvfm::evftime(0.0, 0.9, 1.0), 0.0);
  EXPECT_EQ(CoreEvfm::evftime(0.5, 1.0, 1.0), 0.0);
  EXPECT_EQ(CoreEvfm::evftime(0.5, -0.2, 1.0), 0.0);
  EXPECT_EQ(CoreEvfm::evftime(1e-310, 0.5, 1.0), 0.0);  // flushed
}

// Meter followers (no controls) scale by the adjust gain and publish nothing.
TEST(CoreEvfm, MeterPublishesNothing) {
  EvfmRig rig(1, false);
  rig.setSlot("EVF1", 0.25);
  CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
  a.adjust = 6.0;
  rig.f->setup(a);
  rig.f->push_(1.5, 0, 0);
  rig.f->run(false);
  EXPECT_NEAR(rig.f->reading(), 1.5 * std::pow(10.0, -0.3), 1e-12);
  EXPECT_EQ(rig.slot("EVF1"), 0.25);
}

// unlod returns to kind 9 publishing -1; resup keeps the attack and release
// sources and the output balance of the first set-up.
TEST(CoreEvfm, UnloadAndResetup) {
  EvfmRig rig;
  rig.setSlot("LFO1", 1.0);
  CoreEvfm::Args a = EvfmRig::args(3, 10, 20);
  a.maxatk = 1000;
  a.atksrc = "LFO1";
  a.outbal = 0.4;
  a.bus = true;
  a.bussrc = "LFO3";
  rig.f->setup(a);
  EXPECT_NEAR(rig.f->attackCoef(), std::exp(-1.0 / 1000), 1e-12);
  rig.f->resup();
  EXPECT_TRUE(rig.f->enabled());
  EXPECT_EQ(rig.f->attackSource(), CoreStrg("LFO1"));
  EXPECT_NEAR(rig.f->attackCoef(), std::exp(-1.0 / 1000), 1e-12);
  EXPECT_DOUBLE_EQ(rig.f->outputBalance(), 0.4);
  EXPECT_DOUBLE_EQ(rig.f->inputWeight(), 0.3);
  EXPECT_DOUBLE_EQ(rig.f->outputWeight(), 0.2);
  rig.setSlot("LFO3", 0.7);
  rig.f->run(false);
  EXPECT_EQ(rig.slot("LFO3"), 0.7);  // the re-setup drops the bus publication
  rig.f->unlod();
  EXPECT_FALSE(rig.f->enabled());
  EXPECT_EQ(rig.f->kind(), 9);
  rig.setSlot("EVF1", 0.5);
  rig.f->run(false);
  EXPECT_EQ(rig.slot("EVF1"), -1.0);
  rig.f->push_(0.5, 0, 0);
  EXPECT_EQ(rig.f->pending(), 0);
}

// The bus level (magnitude of the last sample of the last block) is
// published as 2 x level - 1.
TEST(CoreEvfm, BusLevel) {
  EvfmRig rig;
  CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
  a.bus = true;
  a.bussrc = "LFO3";
  rig.f->setup(a);
  for (double x : {0.1, 0.9, -0.3}) rig.f->push_(x, 0, 0);
  rig.f->run(false);
  EXPECT_NEAR(rig.slot("LFO3"), 2 * 0.3 - 1, 1e-12);
}

// A source-driven side-chain feed pushes (source + 1)/2; manual processing
// ignores side-chain feeds.
TEST(CoreEvfm, SideChainFeeds) {
  {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.bysource = true;
    a.insrc = "LFO1";
    rig.setSlot("LFO1", 0.2);
    rig.f->setup(a);
    rig.f->sidef(0.9, 0.9, 0.9, 0.9, true);
    rig.f->block();
    EXPECT_NEAR(rig.f->envelope(), 0.6, 1e-12);
  }
  {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.manual = true;
    rig.f->setup(a);
    rig.f->sidef(0.9, 0.9, 0.9, 0.9, true);
    rig.f->block();
    EXPECT_EQ(rig.f->envelope(), 0.0);
  }
}

// synch without pad tops the pushed samples up to count; with pad it pushes
// count frames; a negative count is added to the counter. Kind 61 counts
// frames: its ramp moves 1/(maximum release) per sample.
TEST(CoreEvfm, Synch) {
  EvfmRig rig;
  CoreEvfm::Args a = EvfmRig::args(61, 10, 100000);
  rig.f->setup(a);
  rig.f->addcnt(700);  // a module instance reports 700 pushed samples
  rig.f->synch(1000, false);
  rig.f->block();
  EXPECT_NEAR(rig.f->envelope(), 300 / 100000.0, 1e-12);
  EXPECT_EQ(rig.f->counter(0), 957);  // 700 + one step of 257 feeds
  rig.f->synch(1000, false);  // 957 < 1000: 43 more
  rig.f->block();
  EXPECT_NEAR(rig.f->envelope(), 343 / 100000.0, 1e-12);
  rig.f->synch(10, true);
  rig.f->block();
  EXPECT_NEAR(rig.f->envelope(), 353 / 100000.0, 1e-12);
  rig.f->synch(-57, false);
  EXPECT_EQ(rig.f->counter(0), 900);
  EXPECT_EQ(rig.f->counter(1), 0);
  EXPECT_EQ(rig.f->counter(2), -1);
}

// Feeding and control ticks allocate nothing, across the algorithm families,
// a pre-delay, the post chain of kind 36, a scope and a loudness meter.
TEST(CoreEvfm, AudioPathAllocatesNothing) {
  for (int16_t kind : {1, 2, 7, 12, 17, 22, 30, 31, 32, 36, 38, 46, 49, 50, 58, 59, 61, 62, 63, 65}) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(kind, 10, 100);
    a.direct_route = true;
    a.outbal = 0.5;
    a.inalign = 7;
    a.postmode = kind == 36 ? 3 : 0;
    a.scoperate = 500;
    a.scopedim = 16;
    a.order = 3;
    a.filtsrc = true;
    a.filttext = "LFO1";
    a.filtfreq = 1000;
    a.filtorder = 2;
    a.filttype = 2;
    rig.f->setup(a);
    if (kind == 36) rig.f->pstch(32);
    const auto x = testsig::sine(4800, 440.0, 48000.0, 0.5);
    SCOPED_TRACE(kind);
    EXPECT_NO_ALLOC({
      for (size_t i = 0; i < x.size(); ++i) {
        rig.f->feed_(x[i], -x[i], x[i], x[i] * 0.5);
        if (i % 32 == 31) rig.f->run(false);
      }
    });
    EXPECT_TRUE(std::isfinite(rig.f->reading())) << "kind " << kind;
  }
}

// Kind 36 with a post chain: the cascade runs on undelayed (each pass
// starts from the saved envelope), while the envelope read after a pass is
// the ring's last value through the chain: mode 1 delayed by d, mode 2 the
// larger of the value and its delayed copy.
TEST(CoreEvfm, PostChainDelaysEnvelope) {
  const int32_t d = 16;
  const auto x = testsig::sine(1600, 300.0, 48000.0, 0.6);
  std::vector<double> plain;  // the envelope after every pass without a chain
  {
    EvfmRig rig;
    rig.f->setup(EvfmRig::args(36, 10, 100));
    for (size_t i = 0; i < x.size(); ++i) {
      rig.f->push_(x[i], 0, 0);
      plain.push_back(rig.f->envelope());
    }
  }
  for (int32_t mode : {1, 2}) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(36, 10, 100);
    a.postmode = mode;
    rig.f->setup(a);
    rig.f->pstch(d);
    for (size_t i = 0; i < x.size(); ++i) {
      rig.f->push_(x[i], 0, 0);
      if (i % 16 != 15) continue;  // a pass every 16 samples
      const double delayed = i >= static_cast<size_t>(d) ? plain[i - d] : 0.0;
      const double want = mode == 1 ? delayed : std::max(plain[i], delayed);
      EXPECT_NEAR(rig.f->envelope(), want, 1e-12) << "mode " << mode << " at " << i;
    }
  }
}

// With a filter source the samples pass the input filter first: a high-pass
// at 2 kHz all but removes a 50 Hz tone; outside a side-chain feed only.
TEST(CoreEvfm, InputFilterFollowsSource) {
  const auto x = testsig::sine(9600, 50.0, 48000.0, 0.5);
  double level[3];
  for (int c = 0; c < 3; ++c) {
    EvfmRig rig;
    rig.setSlot("LFO1", 1.0);  // full FILTERFREQUENCY
    CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
    a.filtsrc = c > 0;
    a.filttext = "LFO1";
    a.filtfreq = 2000.0;
    a.filtorder = 4;
    a.filttype = 2;
    rig.f->setup(a);
    rig.f->run(false);  // sets the cutoff
    for (size_t i = 0; i < x.size(); ++i) {
      if (c == 2) rig.f->sidef(x[i], x[i], x[i], x[i], true);
      else rig.f->feed_(0, 0, x[i], x[i]);
    }
    rig.f->run(false);
    level[c] = rig.f->reading();
  }
  EXPECT_NEAR(level[0], 0.5, 1e-3);   // unfiltered peak
  EXPECT_LT(level[1], 0.01);          // filtered
  EXPECT_NEAR(level[2], 0.5, 1e-3);   // side-chain feed skips the filter
}
