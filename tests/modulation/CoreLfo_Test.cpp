#include "engine/modulation/CoreLfo_.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/AllocGuard.h"

namespace {

struct LfoModule {
  CoreHndl<CoreShlb> lib{new CoreShlb};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreLfo_ lfo{CoreStrg("LFO1"), lib, reg, slot("LFO1"), slot("RATELFO1")};

  LfoModule() {
    set("OFF", -1.0);
    set("ON", 1.0);
  }
  CoreHndl<CoreMslt> slot(const char* n) { return reg->find_(CoreStrg(n), CoreStrg("T")); }
  void set(const char* n, double v) { slot(n)->value.store(v); }
  double out() { return lfo.output->value.load(); }
  double rateout() { return lfo.rateslot->value.load(); }
  // load: a fixed rate (min = max) unless a source is given.
  void load(double minr, double maxr, const char* shape, double pfactor = 0, const char* src = "",
            const char* psrc = "", double quant = 0) {
    lfo.load(minr, maxr, quant, CoreStrg(src), CoreStrg(shape), pfactor, CoreStrg(psrc));
  }
};

double rateslot(double hz) { return 2.0 * (hz * 0.041666666666) - 1.0; }

}  // namespace

TEST(CoreLfo_, OnePeriodInOneHundredSteps) {
  LfoModule m;
  m.load(1, 1, "Rise S");
  for (int k = 1; k <= 100; ++k) {
    m.lfo.run(0.01, 120);
    if (k == 50) {  // the top: +1 or, by rounding of the sum, just past it at -1
      ASSERT_NEAR(std::fabs(m.out()), 1.0, 1e-12);
      continue;
    }
    const double want = k < 50 ? 0.02 * k : 0.02 * k - 2.0;
    ASSERT_NEAR(m.out(), want, 1e-12) << "step " << k;
  }
  EXPECT_NEAR(m.out(), 0.0, 1e-12);  // a whole period: back at the start
  EXPECT_NEAR(m.lfo.phase, 2.0, 1e-12);  // stored unwrapped
}

TEST(CoreLfo_, RateAndRateSlot) {
  struct Row {
    const char* label;
    double minr, maxr;
    const char* src;
    double quant, hz;
  };
  const Row rows[] = {
      {"OFF gives the min rate", 0.5, 4, "OFF", 0, 0.5},
      {"empty source is OFF", 0.5, 4, "", 0, 0.5},
      {"ON gives the max rate", 0.5, 4, "ON", 0, 4},
      {"number text mapped onto the range", 0, 4, "0", 0, 2},
      {"quantised to the tempo", 1.3, 1.3, "", 1, 1},
      {"quantised by 4 per beat", 1.3, 1.3, "", 4, 1.25},
      {"quantize 0 keeps the rate", 1.3, 1.3, "", 0, 1.3},
      {"24 Hz", 24, 24, "", 0, 24},
      {"12 Hz", 12, 12, "", 0, 12},
  };
  for (const Row& r : rows) {
    LfoModule m;
    m.load(r.minr, r.maxr, "Rise S", 0, r.src, "", r.quant);
    m.lfo.run(0.01, 120);
    EXPECT_NEAR(m.lfo.phase, 2 * r.hz * 0.01, 1e-12) << r.label;
    EXPECT_NEAR(m.rateout(), rateslot(r.hz), 1e-15) << r.label;
  }
  LfoModule m;
  m.load(24, 24, "Sine");
  m.lfo.run(0.01, 120);
  EXPECT_NEAR(m.rateout(), 0.999999999968, 1e-12);
  EXPECT_LT(m.rateout(), 1.0);
}

TEST(CoreLfo_, PhaseFactorAndPhaseSource) {
  LfoModule m;
  m.load(0, 0, "Sine", 90);  // rate 0: the phase rests at 0.5
  m.lfo.run(0.01, 120);
  EXPECT_NEAR(m.out(), 1.0, 1e-15);
  // Phase factor 180 with a bound source: the source (mapped to 0..1)
  // rising from 0 to 1 shifts the phase by 1 in total.
  m.set("LFO2", -1.0);
  m.load(0, 0, "Rise S", 180, "", "LFO2");
  const struct {
    double src, x;
  } rows[] = {{-1.0, 0.0}, {0.0, 0.5}, {1.0, 1.0}, {0.0, 0.5}};
  for (const auto& r : rows) {
    m.set("LFO2", r.src);
    m.lfo.run(0.01, 120);
    EXPECT_NEAR(m.out(), r.x, 1e-15) << r.src;
  }
}

TEST(CoreLfo_, ClampsStepsAndGuardsValues) {
  LfoModule m;
  m.load(0, 0, "3 Step", -162);  // phase -0.9: the step is -4/3
  m.lfo.run(0.01, 120);
  EXPECT_EQ(m.out(), -1.0);
  EXPECT_EQ(m.lfo.state.result, -1.0);  // the clamped result is the state
  m.load(0, 0, "Nothing", 90);  // unknown shape: Sine
  m.lfo.run(0.01, 120);
  EXPECT_NEAR(m.out(), 1.0, 1e-15);
  m.load(0, 4, "Sine", 0, "nan");  // a rate that is no number publishes 0
  m.lfo.run(0.01, 120);
  EXPECT_EQ(m.out(), 0.0);
  EXPECT_EQ(m.rateout(), 0.0);
}

TEST(CoreLfo_, RandomShapeDrawsTwelveValuesPerSecond) {
  LfoModule m;
  m.load(1, 1, "3 Rand");
  int changes = 0;
  double last = 0.0;
  for (int k = 0; k < 100; ++k) {
    m.lfo.run(0.01, 120);
    if (m.out() != last) ++changes;
    last = m.out();
    EXPECT_GE(m.out(), -1.0);
    EXPECT_LE(m.out(), 1.0);
  }
  EXPECT_EQ(changes, 12);
  // A reset restarts the phase but keeps the shape state: inside the same
  // interval the value holds.
  for (int k = 0; k < 5; ++k) m.lfo.run(0.01, 120);  // phase about 0.1
  const double held = m.out();
  m.load(1, 1, "3 Rand", 18);  // next phase 0.12: the same interval
  m.lfo.run(0.01, 120);
  EXPECT_NEAR(m.lfo.state.phase, 0.12, 1e-12);
  EXPECT_EQ(m.out(), held);
  m.load(1, 1, "3 Rand", 90);  // next phase 0.52: a new interval draws
  m.lfo.run(0.01, 120);
  EXPECT_NE(m.out(), held);
}

TEST(CoreLfo_, StepBeforeLoadPublishesNothing) {
  LfoModule m;
  m.set("LFO1", 0.25);
  m.lfo.run(0.01, 120);
  EXPECT_EQ(m.out(), 0.25);
}

TEST(CoreLfo_, StepAllocatesNothing) {
  LfoModule m;
  m.load(0.5, 4, "Triang", 30, "LFO2", "LFO3", 1);
  m.lfo.run(0.01, 120);
  EXPECT_NO_ALLOC(m.lfo.run(0.01, 120));
  m.set("LFO3", 0.5);
  EXPECT_NO_ALLOC(m.lfo.run(0.01, 120));
}
