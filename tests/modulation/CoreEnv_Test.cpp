#include "engine/modulation/CoreEnv_.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

constexpr int kOff = 0, kEnvLfo1 = 1, kEnvLfo2 = 2, kOn = 124;

// Gen: ENV1 with activation "LFO1", deactivation `deact`, levels scaled by
// "ON" (1) and times by "ON" x factor; every stage 100 samples long at
// factor 1, curves linear.
struct Gen {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreMslt> slot = reg->find_(CoreStrg("ENV1"), CoreStrg("ENV1"));
  CoreEnv_ env{CoreStrg("ENV1"), reg, slot};
  explicit Gen(const char* deact = "LFO2", double start = 0.0, double tfactor = 1.0, double brk = 0.5,
               int32_t release = 100) {
    set(kOff, -1.0);
    set(kOn, 1.0);
    set(kEnvLfo1, -1.0);
    set(kEnvLfo2, -1.0);
    const double levels[4] = {start, 1.0, brk, 0.25};
    const int32_t times[4] = {100, 100, 100, release};
    const int16_t curves[4] = {1, 1, 1, 1};
    env.setsr(CoreStrg("LFO1"), CoreStrg(deact), levels, times, curves, 1.0, CoreStrg("ON"), tfactor,
              CoreStrg("ON"));
  }
  void set(int i, double v) { reg->slotn(i)->value.store(v); }
  double published() const { return slot->value.load(); }
  // tick: sets LFO1 and LFO2, runs one tick of 50 samples; the output.
  double tick(double act, double deact) {
    set(kEnvLfo1, act);
    set(kEnvLfo2, deact);
    env.run(50.0);
    EXPECT_DOUBLE_EQ(published(), 2.0 * std::fabs(env.output()) - 1.0);
    return env.output();
  }
};

struct Step {
  double act, deact, out;
};

void trace(Gen& g, const std::vector<Step>& steps, const char* label) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_NEAR(g.tick(steps[i].act, steps[i].deact), steps[i].out, 1e-12) << label << ", tick " << i + 1;
}

}  // namespace

// Hand-computed traces (ticks of 50 samples, stages of 100): attack to 1,
// decay to the break level 0.5, slope to the sustain level 0.25, release.
TEST(CoreEnv_, Traces) {
  {
    Gen g;
    trace(g,
          {{1, -1, 0},     {1, -1, 0.5},   {1, -1, 1},    {1, -1, 0.75},  {1, -1, 0.5},
           {1, -1, 0.375}, {1, -1, 0.25},  {1, -1, 0.25}, {1, -1, 0.25},  {1, 1, 0.125},
           {1, 1, 0},      {1, 1, 0},      {1, 1, 0}},
          "held activation, deactivation after sustain");
    EXPECT_FALSE(g.env.running());
    EXPECT_EQ(g.env.stage(), 5);
  }
  {
    Gen g;
    trace(g,
          {{1, -1, 0},     {1, 1, 0.5},  {1, 1, 1},    {1, 1, 0.75}, {1, 1, 0.5}, {1, 1, 0.375},
           {1, 1, 0.25},   {1, 1, 0.25}, {1, 1, 0.125}, {1, 1, 0},   {1, 1, 0}},
          "deactivation during attack: one sustain tick, then release");
    EXPECT_FALSE(g.env.running());
  }
  {
    Gen g("NOSUCH");  // names no slot: a constant 0, which counts as deactivated
    const std::vector<Step> run = {{1, -1, 0},    {1, -1, 0.5},  {1, -1, 1},     {1, -1, 0.75},
                                   {1, -1, 0.5},  {1, -1, 0.375}, {1, -1, 0.25}, {1, -1, 0.25},
                                   {1, -1, 0.125}, {1, -1, 0},    {1, -1, 0}};
    trace(g, run, "no deactivation source");
    trace(g, {{-1, -1, 0}}, "no deactivation source, gate down");
    trace(g, run, "no deactivation source, second trigger");
  }
  {
    Gen g("LFO2", 0.0, 1.0, 0.5, 200);
    trace(g,
          {{1, -1, 0},    {1, -1, 0.5},    {1, -1, 1},   {1, -1, 0.75},  {1, -1, 0.5},  {1, -1, 0.375},
           {1, -1, 0.25}, {1, -1, 0.25},   {1, -1, 0.25}, {1, 1, 0.1875}, {-1, 1, 0.125}, {1, 1, 0.0625},
           {1, 1, 0.53125}},
          "retrigger in release with start level 0 starts from the output");
  }
  {
    Gen g("LFO2", 0.8, 1.0, 0.5, 200);
    trace(g,
          {{1, -1, 0.8},  {1, -1, 0.9},   {1, -1, 1},    {1, -1, 0.75}, {1, -1, 0.5},  {1, -1, 0.375},
           {1, -1, 0.25}, {1, -1, 0.25},  {1, -1, 0.25}, {1, 1, 0.1875}, {-1, 1, 0.125}, {1, 1, 0.8},
           {1, 1, 0.9}},
          "positive start level: every trigger jumps to it");
  }
  {
    Gen g("LFO2", 0.0, 0.0);
    trace(g, {{1, -1, 0}, {1, -1, 0.5}, {1, -1, 0.25}, {1, -1, 0.25}, {1, 1, 0}, {1, 1, 0}},
          "time factor 0: one stage per tick");
    EXPECT_FALSE(g.env.running());
  }
  {
    Gen g("LFO2", 0.0, 0.0, -0.5);
    trace(g, {{0, -1, 0}, {0, -1, -0.5}}, "activation at exactly 0; negative level");
    EXPECT_DOUBLE_EQ(g.published(), 0.0);
  }
}

// Larger curves approach the target faster at the start of the stage.
TEST(CoreEnv_, CurveExponent) {
  Gen g;
  const double levels[4] = {0.0, 1.0, 0.5, 0.25};
  const int32_t times[4] = {200, 100, 100, 100};
  const int16_t curves[4] = {3, 1, 1, 1};
  g.env.setsr(CoreStrg("LFO1"), CoreStrg("LFO2"), levels, times, curves, 1.0, CoreStrg("ON"), 1.0, CoreStrg("ON"));
  g.tick(1, -1);
  EXPECT_NEAR(g.tick(1, -1), 1.0 - std::pow(0.75, 3), 1e-12);
  EXPECT_NEAR(g.tick(1, -1), 1.0 - std::pow(0.5, 3), 1e-12);
}

// Without an activation source the generator stays idle and publishes -1,
// also when it had one before.
TEST(CoreEnv_, IdleWithoutActivation) {
  for (const char* act : {"", "OFF", "NOSUCH", "1"}) {
    Gen g;
    const double levels[4] = {0.9, 1.0, 0.5, 0.25};
    const int32_t times[4] = {};
    const int16_t curves[4] = {};
    g.env.setsr(CoreStrg(act), CoreStrg("LFO2"), levels, times, curves, 1.0, CoreStrg("ON"), 1.0, CoreStrg("ON"));
    for (int i = 0; i < 3; ++i) g.tick(1, 1);
    EXPECT_FALSE(g.env.hasactiv()) << act;
    EXPECT_FALSE(g.env.running()) << act;
    EXPECT_DOUBLE_EQ(g.published(), -1.0) << act;
  }
}

// clear: unloaded: no activation source, output 0, variables on the empty text.
TEST(CoreEnv_, ClearUnloads) {
  Gen g;
  g.tick(1, -1);
  g.tick(1, -1);
  ASSERT_GT(g.env.output(), 0.0);
  g.env.clear();
  EXPECT_FALSE(g.env.hasactiv());
  g.tick(-1, -1);
  g.tick(1, -1);
  EXPECT_DOUBLE_EQ(g.published(), -1.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.env.getvr(i)->source.size(), 0) << i;
}

// A sustain longer than 2^31 samples keeps its clock: the release that
// follows runs from where the sustain ended.
TEST(CoreEnv_, LongSustain) {
  Gen g;
  for (int i = 0; i < 8; ++i) g.tick(1, -1);
  ASSERT_EQ(g.env.stage(), 3);
  for (int i = 0; i < 4; ++i) g.env.run(1e9);
  EXPECT_EQ(g.env.stage(), 3);
  EXPECT_NEAR(g.tick(1, 1), 0.125, 1e-12);
  EXPECT_NEAR(g.tick(1, 1), 0.0, 1e-12);
  EXPECT_EQ(g.env.stage(), 4);
}

// The edit copy starts at zero and applies like the direct call.
TEST(CoreEnv_, EditCopy) {
  Gen g;
  EXPECT_EQ(g.env.edit.times[0], 0);
  EXPECT_EQ(g.env.edit.lfactor, 0.0);
  CoreEnv_::Setup& e = g.env.edit;
  e.activ = CoreStrg("LFO1");
  e.deactiv = CoreStrg("LFO2");
  e.lsource = CoreStrg("ON");
  e.tsource = CoreStrg("ON");
  e.lfactor = e.tfactor = 1.0;
  const double levels[4] = {0.0, 1.0, 0.5, 0.25};
  for (int i = 0; i < 4; ++i) {
    e.levels[i] = levels[i];
    e.times[i] = 100;
    e.curves[i] = 1;
  }
  e.levels[1] = 0.5;  // attack to 0.5
  g.env.setsr(e);
  trace(g, {{1, -1, 0}, {1, -1, 0.25}, {1, -1, 0.5}}, "applied edit copy");
}

TEST(CoreEnv_, Variables) {
  Gen g;
  EXPECT_EQ(g.env.getvr(0)->source, CoreStrg("LFO1"));
  EXPECT_EQ(g.env.getvr(1)->source, CoreStrg("LFO2"));
  EXPECT_EQ(g.env.getvr(2)->name, CoreStrg("Level Control"));
  EXPECT_EQ(g.env.getvr(3)->name, CoreStrg("Source Control"));
  EXPECT_FALSE(g.env.getvr(4).valid());
  EXPECT_FALSE(g.env.getvr(-1).valid());
}

TEST(CoreEnv_, RunAllocatesNothing) {
  Gen g;
  g.tick(1, -1);
  for (int i = 0; i < 12; ++i) {
    g.set(kEnvLfo2, i > 8 ? 1.0 : -1.0);
    EXPECT_NO_ALLOC(g.env.run(50.0));
  }
}
