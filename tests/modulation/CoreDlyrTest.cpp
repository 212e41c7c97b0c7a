#include "engine/modulation/CoreDlyr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kRate = 48000.0;

// Stage: a delayer on a fresh registry with the load defaults ("OFF" -1,
// "ON" +1), as a program object builds it.
struct DlyrStage {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CorePool> pool{new CorePool};
  CoreHndl<CoreMslt> out{reg->find_(CoreStrg("DELAYER1"), CoreStrg(""))};
  CoreDlyr dlyr{pool, CoreStrg("DELAYER"), reg, out};
  DlyrStage() { reg->reset(); }

  CoreMslt& slot(const char* name) { return *reg->find_(CoreStrg(name), CoreStrg("TEST")); }
  // setup: the set-up a program load makes from DELAY, MINDELAY and FADEIN
  // (microseconds) at `rate`.
  void setup(int delayus, int minus, const char* source, int fadeus, bool muteleft = false, bool muteright = false,
             double rate = kRate) {
    const int maxd = delayus >= 1 ? static_cast<int>(delayus * rate / 1000000.0) : -1;
    const int mind = static_cast<int>(minus * rate / 1000000.0);
    const int fade = static_cast<int>(fadeus * rate / 1000000.0);
    dlyr.setup(delayus, minus, maxd, CoreStrg(source), fade, mind, muteleft, muteright);
  }
  void bind(int i, const char* a, const char* b, const char* fun) {
    dlyr.setsr(i, CoreStrg(a), CoreStrg(b), CoreStrg(fun));
  }
  // delays: the delay of each channel, measured by an impulse through the
  // stage after any crossfade has run out; -1 when none arrives.
  std::pair<int, int> delays() {
    const int n = dlyr.rec.maxdelay + 1;
    for (int k = 0; k < n + 300; ++k) {
      double l = 0.0, r = 0.0;
      dlyr.procs(&l, &r);
    }
    std::pair<int, int> at{-1, -1};
    for (int k = 0; k < n; ++k) {
      double l = k == 0 ? 1.0 : 0.0, r = l;
      dlyr.procs(&l, &r);
      if (l == 1.0) at.first = k;
      if (r == 1.0) at.second = k;
    }
    return at;
  }
  double shown() { return out->value.load(); }
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(CoreDlyr, SetupBuildsLinesAndLimitsTheFade) {
  struct Case {
    const char* label;
    int delayus, fadeus;
    int length, fade;
  };
  const Case cases[] = {
      {"DELAY 10000, FADEIN 2000", 10000, 2000, 481, 96},
      {"FADEIN 10000 cut to half the maximum", 10000, 10000, 481, 240},
      {"negative FADEIN: no fade", 10000, -2000, 481, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    s.setup(c.delayus, 0, "ON", c.fadeus);
    EXPECT_TRUE(s.dlyr.activ());
    EXPECT_FALSE(s.dlyr.rec.active);
    EXPECT_EQ(s.dlyr.rec.lastterm, -1);
    EXPECT_EQ(s.dlyr.rec.offset, 0);
    ASSERT_EQ(s.dlyr.rec.lines.count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ((*s.dlyr.rec.lines.at(i))->length(), c.length);
      EXPECT_EQ((*s.dlyr.rec.lines.at(i))->fade(), c.fade);
    }
    ASSERT_EQ(s.dlyr.fadeout.count(), static_cast<uint32_t>(c.fade));
    if (c.fade > 0) {
      EXPECT_EQ(*s.dlyr.fadeout.at(0), 1.0);
      EXPECT_NEAR(*s.dlyr.fadeout.at(c.fade - 1), 0.0, 1e-12);
      for (int k = 0; k < c.fade; ++k) EXPECT_DOUBLE_EQ(*s.dlyr.fadein.at(k) + *s.dlyr.fadeout.at(k), 1.0);
    }
  }
}

// DELAY below 1 (absent, 0 or negative): no lines, the stage never runs,
// and audio passes unchanged.
TEST(CoreDlyr, NoDelayStaysInactiveAndPassesAudio) {
  for (int delayus : {0, -5}) {
    SCOPED_TRACE(delayus);
    DlyrStage s;
    s.setup(delayus, 0, "ON", 2000);
    s.bind(0, "1", "5000", "lfo");
    EXPECT_FALSE(s.dlyr.activ());
    EXPECT_EQ(s.dlyr.rec.lines.count(), 0u);
    s.out->value.store(0.25);
    const std::vector<double> in = testsig::sine<double>(256, 440, kRate);
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (k % 32 == 0) s.dlyr.updte(kRate, 120);
      double l = in[k], r = -in[k];
      s.dlyr.procs(&l, &r);
      ASSERT_EQ(l, in[k]);
      ASSERT_EQ(r, -in[k]);
    }
    EXPECT_EQ(s.shown(), 0.25);
  }
}

// Without terms: delay = trunc((max - min) v + min + 0.05) samples, shown as
// 2 delay / max - 1.
TEST(CoreDlyr, DelayFromTheSource) {
  struct Case {
    const char* label;
    int delayus, minus;
    const char* source;
    double mix1;  // bipolar value of MIX1
    int delay;
    double shown;
  };
  const Case cases[] = {
      {"source absent: ON, the maximum", 10000, 0, "ON", 0.0, 480, 1.0},
      {"half between 100 and 480", 10000, 2084, "MIX1", 0.0, 290, 2.0 * 290 / 480 - 1},
      {"source at its bottom: no delay", 10000, 0, "MIX1", -1.0, 0, -1.0},
      {"source at its bottom: the minimum", 10000, 1000, "MIX1", -1.0, 48, 2.0 * 48 / 480 - 1},
      {"minimum above the maximum", 1000, 5000, "MIX1", -1.0, 48, 1.0},
      {"number as source: a bipolar value", 10000, 0, "0.25", 0.0, 300, 0.25},
      {"NaN source: no delay", 10000, 0, "MIX1", kNan, 0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    s.slot("MIX1").value.store(c.mix1);
    s.setup(c.delayus, c.minus, c.source, 2000);
    s.dlyr.updte(kRate, 120);
    EXPECT_EQ(s.delays(), std::make_pair(c.delay, c.delay));
    EXPECT_NEAR(s.shown(), c.shown, 1e-12);
    EXPECT_EQ(s.dlyr.rec.active != 0, c.delay > 0);
  }
}

// With terms: the sum of the terms in microseconds, limited to MINDELAY ..
// DELAY, converted at the update's rate; shown as the limited sum over DELAY.
TEST(CoreDlyr, DelayFromTerms) {
  struct Case {
    const char* label;
    const char* b0;  // range of term 1 (lfo at the top: its value is b)
    const char* b1;  // range of term 2
    int minus;
    double rate;
    int delay;
    double shown;
  };
  const Case cases[] = {
      {"sum within the limits", "2500", "1500", 0, kRate, 192, 2.0 * 0.4 - 1},
      {"sum above DELAY", "2500", "20000", 0, kRate, 480, 1.0},
      {"sum below MINDELAY", "100", "100", 1000, kRate, 48, 2.0 * 0.1 - 1},
      {"44.1 kHz conversion", "2500", "1500", 0, 44100, 176, 2.0 * 0.4 - 1},
      {"below one sample", "10", "0", 0, kRate, 0, 2.0 * 0.001 - 1},
      {"NaN sum: the minimum", "nan", "100", 1000, kRate, 48, 2.0 * 0.1 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    s.setup(10000, c.minus, "ON", 2000, false, false, c.rate);
    s.bind(0, "1", c.b0, "lfo");
    s.bind(1, "1", c.b1, "lfo");
    EXPECT_EQ(s.dlyr.rec.lastterm, 1);
    s.dlyr.updte(c.rate, 120);
    EXPECT_EQ(s.delays(), std::make_pair(c.delay, c.delay));
    EXPECT_NEAR(s.shown(), c.shown, 1e-12);
  }
}

TEST(CoreDlyr, TermsAtARateBelowOneSetNoDelayAndShowNothing) {
  DlyrStage s;
  s.setup(10000, 0, "ON", 2000);
  s.bind(0, "1", "5000", "lfo");
  s.dlyr.updte(kRate, 120);
  EXPECT_EQ(s.delays().first, 240);
  s.dlyr.offst(0);  // forces the update
  s.dlyr.updte(0.5, 120);
  EXPECT_EQ(s.delays().first, 0);
  EXPECT_EQ(s.shown(), 0.0);  // still 2 x 0.5 - 1 from the first update
}

// With terms the delay source only triggers a recomputation; terms below the
// highest bound one that were never bound add 0; "0" leaves a term unbound, an
// empty or unknown name binds the first transform and an empty A text "OFF".
TEST(CoreDlyr, TermBinding) {
  struct Case {
    const char* label;
    int index;
    const char* a;
    const char* b;
    const char* fun;
    int lastterm;
    int delay;
  };
  const Case cases[] = {
      {"FUN 0: unbound, the source decides", 0, "1", "2000", "0", -1, 480},
      {"third term alone", 2, "1", "2000", "lfo", 2, 96},
      {"no FUN key: 1 ms steps", 4, "1", "2460", "", 4, 96},
      {"unknown name: 1 ms steps", 7, "1", "2460", "LFO", 7, 96},
      {"A missing: OFF adds nothing", 1, "", "2000", "lfo", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    s.setup(10000, 0, "ON", 2000);
    s.bind(c.index, c.a, c.b, c.fun);
    EXPECT_EQ(s.dlyr.rec.lastterm, c.lastterm);
    s.dlyr.updte(kRate, 120);
    EXPECT_EQ(s.delays().first, c.delay);
  }
}

// Clearing before the next program's set-up forgets the terms an earlier
// program bound, even below the new highest term.
TEST(CoreDlyr, ClearForgetsEarlierProgramsTerms) {
  DlyrStage s;
  s.setup(10000, 0, "ON", 2000);
  s.bind(0, "1", "3000", "lfo");
  s.bind(2, "1", "1000", "lfo");
  s.dlyr.updte(kRate, 120);
  EXPECT_EQ(s.delays().first, 192);
  for (int k = 0; k < 100; ++k) {
    double l = 1.0, r = 1.0;
    s.dlyr.procs(&l, &r);
  }
  s.dlyr.clear();
  EXPECT_FALSE(s.dlyr.activ());
  EXPECT_FALSE(s.dlyr.rec.active);
  EXPECT_EQ(s.dlyr.rec.lastterm, -1);
  CoreDlyl& line = **s.dlyr.rec.lines.at(0);
  for (int k = 0; k < line.length(); ++k) ASSERT_EQ(line.tick_(0.0), 0.0);  // rings zeroed
  s.setup(10000, 0, "ON", 2000);
  s.bind(1, "1", "1000", "lfo");
  s.dlyr.updte(kRate, 120);
  EXPECT_EQ(s.delays().first, 48);  // 1000 us, not 4000
}

// An undelayed channel stays exactly the input, sample for sample, while the
// other channel's delay moves.
TEST(CoreDlyr, UndelayedChannelIsNeverDelayed) {
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "MUTELEFT" : "MUTERIGHT");
    DlyrStage s;
    CoreMslt& mix = s.slot("MIX1");
    mix.value.store(-1.0);
    s.setup(10000, 0, "MIX1", 2000, left, !left);
    const std::vector<double> in = testsig::sine<double>(4800, 440, kRate);
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (k % 32 == 0) {
        mix.value.store(std::sin(0.01 * static_cast<double>(k)));
        s.dlyr.updte(kRate, 120);
      }
      double l = in[k], r = in[k];
      s.dlyr.procs(&l, &r);
      ASSERT_EQ(left ? l : r, in[k]) << "sample " << k;
    }
    mix.value.store(0.0);
    s.dlyr.updte(kRate, 120);
    const std::pair<int, int> d = s.delays();
    EXPECT_EQ(left ? d.first : d.second, 0);
    EXPECT_EQ(left ? d.second : d.first, 240);
  }
}

TEST(CoreDlyr, TempoZeroChangesNothing) {
  DlyrStage s;
  CoreMslt& mix = s.slot("MIX1");
  mix.value.store(0.0);
  s.setup(10000, 0, "MIX1", 2000);
  s.out->value.store(0.75);
  s.dlyr.updte(kRate, 0);
  EXPECT_EQ(s.delays().first, 0);
  EXPECT_EQ(s.shown(), 0.75);
  s.dlyr.updte(kRate, 120);
  EXPECT_EQ(s.delays().first, 240);
  mix.value.store(1.0);
  s.dlyr.updte(kRate, 0);
  EXPECT_EQ(s.delays().first, 240);
  EXPECT_EQ(s.shown(), 0.0);
}

// The offset is added to every delay; setting it forces the next update to
// set the delay again, which the term path would otherwise skip.
TEST(CoreDlyr, OffsetAppliesAtTheNextUpdate) {
  struct Case {
    const char* label;
    bool terms;
    int32_t offset;
    int delay;
  };
  const Case cases[] = {
      {"source, shorter", false, -40, 200},
      {"terms, shorter", true, -40, 200},
      {"terms, down to nothing", true, -300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    s.slot("MIX1").value.store(0.0);
    s.setup(10000, 0, "MIX1", 2000);
    if (c.terms) s.bind(0, "1", "5000", "lfo");
    s.dlyr.updte(kRate, 120);
    EXPECT_EQ(s.delays().first, 240);
    s.dlyr.offst(c.offset);
    s.dlyr.updte(kRate, 120);
    EXPECT_EQ(s.delays().first, c.delay);
    EXPECT_EQ(s.dlyr.rec.active != 0, c.delay > 0);
  }
}

// While the delay moves, the crossfade keeps a sine continuous: no step
// between neighbouring samples beyond the sine's own slope plus the fade's
// weight change. Without a fade the same movement jumps.
TEST(CoreDlyr, SineStaysContinuousWhileTheDelayMoves) {
  struct Case {
    const char* label;
    int fadeus;
    bool continuous;
  };
  const Case cases[] = {{"2 ms fade", 2000, true}, {"no fade", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DlyrStage s;
    CoreMslt& mix = s.slot("MIX1");
    mix.value.store(-0.5);
    s.setup(10000, 0, "MIX1", c.fadeus);
    const std::vector<double> in = testsig::sine<double>(24000, 440, kRate);
    double prev = 0.0, worst = 0.0;
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (k % 32 == 0) {
        // Up and down between 120 and 408 samples in steps of up to 9.
        mix.value.store(-0.5 + 1.2 * std::fabs(std::sin(0.001 * static_cast<double>(k))));
        s.dlyr.updte(kRate, 120);
      }
      double l = in[k], r = in[k];
      s.dlyr.procs(&l, &r);
      if (k > 500) worst = std::max(worst, std::fabs(l - prev));
      prev = l;
    }
    const double slope = 2.0 * testsig::kPi * 440 / kRate;  // largest step of the sine itself
    if (c.continuous)
      EXPECT_LT(worst, slope + 0.05);
    else
      EXPECT_GT(worst, 3 * slope);
  }
}

TEST(CoreDlyr, UpdateAndProcessingAllocateNothing) {
  DlyrStage s;
  CoreMslt& mix = s.slot("MIX1");
  CoreMslt& lfo = s.slot("LFO1");
  s.setup(10000, 0, "MIX1", 2000, true, false);
  s.bind(0, "LFO1", "5000", "lemon quantize 16");
  s.bind(1, "MIX1", "3000", "+a(100us) range b");
  const std::vector<double> in = testsig::sine<double>(4096, 440, kRate);
  double sum = 0.0;
  auto run = [&] {
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (k % 32 == 0) {
        mix.value.store(std::sin(0.01 * static_cast<double>(k)));
        lfo.value.store(std::cos(0.003 * static_cast<double>(k)));
        s.dlyr.updte(kRate, 100 + static_cast<double>(k % 3));
      }
      double l = in[k], r = in[k];
      s.dlyr.procs(&l, &r);
      sum += r;
    }
  };
  EXPECT_NO_ALLOC(run());
  EXPECT_TRUE(std::isfinite(sum));
}
