/*
 * Drives one CoreDnm_ through registry slots and checks the gain it computes from threshold, input
 * and ratio. Each test writes bipolar source values into the slots, binds them with setsr() or
 * with the pending setters plus rebnd(), calls run(), then reads the gain and its published form,
 * 2 x gain - 1. The registry carries the state that test and module share, so slot values may
 * change between steps without a new binding. Further tests cover activation, the pending fields,
 * and a step free of allocation.
 */
#include "engine/modulation/CoreDnm_.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/AllocGuard.h"

namespace {

// Slot indices in the registry, which must match the names bound as "LFO1", "LFO2", "LFO3" and the
// output "DNM1".
constexpr int kDnmLfo1 = 1, kDnmLfo2 = 2, kDnmLfo3 = 3, kDnm1 = 34;

// Member order matters: dnm is built from reg, so reg has to be declared first.
struct Module {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreDnm_ dnm{CoreStrg("DNM1"), reg, reg->find_(CoreStrg("DNM1"), CoreStrg("DNM1"))};
  Module() {
    set(0, -1.0);  // "OFF" and "ON" as a program load leaves them
    set(124, 1.0);
  }
  void set(int slot, double v) { reg->slotn(slot)->value.store(v); }
  // Reads slot 34 through the registry, so it sees what run() stored for other modules, not the
  // gain field.
  double published() { return reg->slotn(kDnm1)->value.load(); }
  // levels: threshold at -20 dB and the input `over` dB above it, as
  // bipolar source values (a level u is the source value 2u - 1).
  void levels(double over) {
    set(kDnmLfo1, 2.0 * 0.1 - 1.0);
    set(kDnmLfo2, 2.0 * 0.1 * std::pow(10.0, over / 20.0) - 1.0);
  }
};

// Decibels to a linear factor: 0.05 is 1/20, so db(-6) is about 0.501.
double db(double x) { return std::pow(10.0, x * 0.05); }

}  // namespace

// The gain law: threshold "LFO1", input "LFO2", ratio "LFO3"; range limit 10.
TEST(CoreDnm_, GainLaw) {
  // over is in dB above the threshold. ratio is the raw value of the third slot, used without the
  // (v + 1) / 2 mapping that levels get, which is why -1 means a slope of -1.
  struct Row {
    const char* label;
    bool compress, curve;
    int16_t exponent;
    double rangelimit, offset, over, ratio, gain;
  };
  const double capped = 0.5 + 0.5 / 256.0;  // curve of exponent 8 at half the range
  // Above threshold the dB excess is cut to the range limit, multiplied by ratio - 1 (compressor)
  // or 1 / ratio - 1 (expander), then the offset is added. Compressing 20 dB over with limit 10
  // and ratio 0.5 gives -0.5 x 10 = -5 dB; expanding 6 dB over gives +6 dB. With a curve the ratio
  // eases in from 1: halfway through the range, exponent 2 gives 0.5 + 0.5 x 0.25 = 0.625.
  const Row rows[] = {
      {"compressor 6 dB over", true, false, -1, 10, 0, 6, 0.5, db(-3)},
      {"compressor beyond the range limit", true, false, -1, 10, 0, 20, 0.5, db(-5)},
      {"expander 6 dB over", false, false, -1, 10, 0, 6, 0.5, db(6)},
      {"expander beyond the range limit", false, false, -1, 10, 0, 20, 0.5, db(10)},
      {"range limit 0 leaves the offset", true, false, -1, 0, -6, 6, 0.5, db(-6)},
      {"offset added above threshold", true, false, -1, 10, -6, 6, 0.5, db(-9)},
      {"below threshold: 1 without offset", true, false, -1, 10, -6, -3, 0.5, 1.0},
      {"at threshold: 1", true, false, -1, 10, -6, 0, 0.5, 1.0},
      {"ratio at OFF: slope -1", true, false, -1, 10, 0, 6, -1.0, db(-12)},
      {"curve exponent 2", true, true, 2, 10, 0, 5, 0.5, db((0.625 - 1.0) * 5)},
      {"curve exponent 1 or less is linear", true, true, -1, 10, 0, 5, 0.5, db((0.75 - 1.0) * 5)},
      {"curve at the range limit is the ratio", true, true, 3, 10, 0, 20, 0.5, db(-5)},
      {"curve capped at 8", true, true, 12, 10, 0, 5, 0.5, db((capped - 1.0) * 5)},
      {"expander of ratio 0 keeps the level", false, false, -1, 10, 0, 6, 0.0, 1.0},
  };
  for (const Row& row : rows) {
    // A fresh module per row keeps gain, slots and the active flag from carrying over.
    Module m;
    m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), row.compress, CoreStrg("LFO3"), row.curve, row.exponent,
                row.rangelimit, row.offset);
    ASSERT_TRUE(m.dnm.active) << row.label;
    m.levels(row.over);
    m.set(kDnmLfo3, row.ratio);
    m.dnm.run();
    // The tolerance scales with the gain, since the rows run from about 0.25 to 3.16.
    EXPECT_NEAR(m.dnm.gain, row.gain, 1e-9 * row.gain) << row.label;
    // The published value is not limited to 1: a gain of +10 dB, about 3.16, is published as about
    // 5.32.
    EXPECT_NEAR(m.published(), 2.0 * row.gain - 1.0, 1e-9) << row.label;
    EXPECT_TRUE(std::isfinite(m.published())) << row.label;
  }
}

TEST(CoreDnm_, LevelsAtZeroSitAtTheFloor) {
  Module m;
  m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), true, CoreStrg("LFO3"), false, -1, 10, -6);
  // Source -1 is level 0, whose logarithm is not finite, hence the floor. With both levels there
  // the input is not above the threshold, so the gain is exactly 1 and the -6 dB offset stays out.
  m.set(kDnmLfo1, -1.0);
  m.set(kDnmLfo2, -1.0);
  m.dnm.run();
  EXPECT_EQ(m.dnm.gain, 1.0);
  EXPECT_EQ(m.published(), 1.0);
  m.set(kDnmLfo2, -2.0);  // a level below 0 counts as the floor too
  m.dnm.run();
  EXPECT_EQ(m.dnm.gain, 1.0);
}

// Only an input bound to a slot other than "OFF" makes the module active;
// nothing but load() makes it inactive again. Inactive, it publishes -1.
TEST(CoreDnm_, ActivationFollowsTheInputBinding) {
  struct Row {
    const char* label;
    const char* input;
    bool active;
  };
  const Row rows[] = {{"OFF", "OFF", false}, {"number", "0.5", false}, {"empty", "", false}, {"ON", "ON", true},
                      {"LFO2", "LFO2", true}};
  for (const Row& row : rows) {
    Module m;
    // Preset to a value run() would not produce here, so reading -1 proves that an inactive module
    // still writes its slot.
    m.set(kDnm1, 0.3);
    m.dnm.setsr(CoreStrg("LFO1"), CoreStrg(row.input), true, CoreStrg(""), false, -1, 10, 0);
    EXPECT_EQ(m.dnm.active != 0, row.active) << row.label;
    m.dnm.run();
    if (!row.active) {
      EXPECT_EQ(m.published(), -1.0) << row.label;
    }
  }

  Module m;
  m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), true, CoreStrg(""), false, -1, 10, 0);
  // Rebinding to a constant does not reset the flag, so code that reuses a module must call load()
  // first to make it idle.
  m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("0.5"), true, CoreStrg(""), false, -1, 10, 0);
  EXPECT_TRUE(m.dnm.active) << "a later constant input leaves it active";
  m.dnm.load();
  EXPECT_FALSE(m.dnm.active);
  EXPECT_EQ(m.dnm.input->source, CoreStrg(""));
  EXPECT_EQ(m.dnm.exponent, -1);
  EXPECT_EQ(m.dnm.compress, 1);
  m.dnm.run();
  EXPECT_EQ(m.published(), -1.0);
}

TEST(CoreDnm_, TextsByType) {
  Module m;
  m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), true, CoreStrg("0.5"), false, -1, 10, 0);
  EXPECT_EQ(m.dnm.text_(0), CoreStrg("LFO1"));
  EXPECT_EQ(m.dnm.text_(1), CoreStrg("LFO2"));
  EXPECT_EQ(m.dnm.text_(2), CoreStrg("0.5"));
  // Types outside 0 to 2 return the empty text instead of reading past the three variables.
  EXPECT_EQ(m.dnm.text_(3), CoreStrg(""));
  EXPECT_EQ(m.dnm.text_(-1), CoreStrg(""));
}

// Pending fields start at the cleared state and take effect only on rebnd().
TEST(CoreDnm_, PendingFieldsApplyOnRebind) {
  Module m;
  m.dnm.rebnd();
  EXPECT_FALSE(m.dnm.active);
  EXPECT_EQ(m.dnm.compress, 1);
  EXPECT_EQ(m.dnm.curve, 0);
  // The word is the exponent plus 1, so the cleared exponent -1 reads as 0 even though the curve
  // is off.
  EXPECT_EQ(m.dnm.crvwd(), 0);
  EXPECT_EQ(m.dnm.rangelimit, 0.0);
  EXPECT_EQ(m.dnm.offset, 0.0);

  m.dnm.settx(0, CoreStrg("LFO1"));
  m.dnm.settx(1, CoreStrg("LFO2"));
  m.dnm.settx(2, CoreStrg("LFO3"));
  // An index beyond the three texts is ignored; the checks after the rebind find the other texts
  // intact.
  m.dnm.settx(7, CoreStrg("LFO4"));
  m.dnm.setprl(10);
  m.dnm.setpgo(-6);
  m.dnm.setpxw(1);
  m.dnm.setpcw(4);
  EXPECT_EQ(m.dnm.text_(1), CoreStrg("")) << "nothing applies before the rebind";
  EXPECT_FALSE(m.dnm.active);
  EXPECT_EQ(m.dnm.rangelimit, 0.0);

  m.dnm.rebnd();
  EXPECT_EQ(m.dnm.text_(0), CoreStrg("LFO1"));
  EXPECT_EQ(m.dnm.text_(1), CoreStrg("LFO2"));
  EXPECT_EQ(m.dnm.text_(2), CoreStrg("LFO3"));
  EXPECT_TRUE(m.dnm.active);
  EXPECT_EQ(m.dnm.expwd(), 1);
  EXPECT_EQ(m.dnm.exponent, 3);
  EXPECT_EQ(m.dnm.crvwd(), 4);
  EXPECT_EQ(m.dnm.rangelimit, 10.0);
  // The reciprocal of the range limit is refreshed by the rebind, 1 / 10 here, and must stay in
  // step with rangelimit.
  EXPECT_EQ(m.dnm.recip, 0.1);
  EXPECT_EQ(m.dnm.offset, -6.0);

  struct Row {
    const char* label;
    int16_t word;
    bool curve;
    int16_t exponent;
  };
  // The exponent is the word minus 1, capped at 8, so 20 gives 8 and not 19. The sign of the word
  // switches the curve: 0 and above turn it on, -1 turns it off.
  const Row rows[] = {{"-1 switches the curve off", -1, false, -2},
                      {"0 switches it on with exponent -1", 0, true, -1},
                      {"1 gives exponent 0", 1, true, 0},
                      {"20 is capped", 20, true, 8}};
  for (const Row& row : rows) {
    m.dnm.setpcw(row.word);
    m.dnm.rebnd();
    EXPECT_EQ(m.dnm.curve != 0, row.curve) << row.label;
    EXPECT_EQ(m.dnm.exponent, row.exponent) << row.label;
  }
  m.dnm.setpxw(0);
  m.dnm.rebnd();
  EXPECT_EQ(m.dnm.expwd(), 0);
}

TEST(CoreDnm_, StepAllocatesNothing) {
  Module m;
  m.dnm.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), false, CoreStrg("LFO3"), true, 4, 10, -3);
  m.levels(4);
  m.set(kDnmLfo3, 0.5);
  EXPECT_NO_ALLOC(m.dnm.run());
  // Below the threshold the gain would be exactly 1, so a larger value shows that the measured
  // step took the full path with logarithm, curve and offset.
  EXPECT_GT(m.dnm.gain, 1.0);
}
