/*
 * Drives a blender stage with counting fake operations to pin down when it recomputes its
 * parameters and when it changes samples. Set-up binds the A, B and selector names to sources in a
 * registry, picks an operation by name and evaluates once. After that a test moves a source, runs
 * a step, and reads the call counters or passes a sample pair through procs. The counters are
 * globals shared by all stages, and building a Stage zeroes them, so a test must not build a
 * second one while it still needs the counts.
 */
#include "engine/modulation/CoreBlnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/AllocGuard.h"

namespace {

// Counting fake operations: each parameter function counts its calls and
// copies a and b into c0 and c1; the sample function adds c0 to the left and
// c1 to the right sample.
int firstCalls = 0;
// Indexed by which of the two entries named "dup" ran.
int dupCalls[2] = {0, 0};

void firstParm(CoreMtxr::Opblk* op) {
  ++firstCalls;
  op->c[0] = op->a;
  op->c[1] = op->b;
}
void dup0Parm(CoreMtxr::Opblk*) { ++dupCalls[0]; }
void dup1Parm(CoreMtxr::Opblk*) { ++dupCalls[1]; }
void addSmpl(CoreMtxr::Opblk* op, double* l, double* r) {
  *l += op->c[0];
  *r += op->c[1];
}

// Entry order matters: entry 0 is the one an unknown name falls back to, and entries 1 and 2 share
// a name so that a test can tell which match wins.
CoreHndl<CoreMtxr> fakeOps() {
  CoreHndl<CoreMtxr> ops(new CoreMtxr(3));
  *ops->entries.at(0) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg("first"), CoreStrg("f"), &firstParm, &addSmpl));
  *ops->entries.at(1) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg("dup"), CoreStrg("d0"), &dup0Parm, &addSmpl));
  *ops->entries.at(2) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg("dup"), CoreStrg("d1"), &dup1Parm, &addSmpl));
  return ops;
}

// reg and ops come before blnd because its initialiser uses both.
struct Stage {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreMtxr> ops = fakeOps();
  CoreBlnd blnd{CoreStrg("BLENDER1"), ops, reg};

  Stage() {
    set(0, -1.0);  // "OFF" and "ON" as a program load leaves them
    set(124, 1.0);
    firstCalls = 0;
    dupCalls[0] = dupCalls[1] = 0;
  }
  // Stores straight into the source; the blender sees the value at the next step.
  void set(int slot, double v) { reg->slotn(slot)->value.store(v); }
  // step: the control step's evaluation with A and B read from their variables.
  void step() { blnd.evalu(blnd.avar->value(), blnd.bvar->value()); }
};

// Registry slots of the sources that set-up binds as LFO1 to LFO3.
constexpr int kLfo1 = 1, kLfo2 = 2, kLfo3 = 3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Without a set-up the stage has no operation, and procs must pass the samples through.
TEST(CoreBlnd, ConstructionNamesTheInputsAndStaysDisabled) {
  Stage s;
  EXPECT_EQ(s.blnd.aname, CoreStrg("BLENDER1_A"));
  EXPECT_EQ(s.blnd.bname, CoreStrg("BLENDER1_B"));
  EXPECT_EQ(s.blnd.sname, CoreStrg("BLENDER1_S"));
  EXPECT_EQ(s.blnd.svar->owner, CoreStrg("BLENDER1"));
  EXPECT_FALSE(s.blnd.enabled);
  EXPECT_FALSE(s.blnd.op.valid());
  double l = 0.25, r = 0.5;
  s.blnd.procs(l, r);
  EXPECT_EQ(l, 0.25);
  EXPECT_EQ(r, 0.5);
}

// The parameter function runs once at set-up and then only on steps where A
// or B differs from the last value seen; a NaN never equals the last value.
TEST(CoreBlnd, ParameterFunctionRunsOnlyWhenAnInputChanges) {
  Stage s;
  s.set(kLfo1, 0.5);
  s.set(kLfo2, -0.5);
  s.blnd.setup(CoreStrg("LFO1"), CoreStrg("LFO2"), CoreStrg("first"), CoreStrg("NULL"));
  EXPECT_FALSE(s.blnd.hassel);
  // The one call comes from set-up itself; the rows below count from here.
  ASSERT_EQ(firstCalls, 1);
  // A and B are mapped from -1..1 to 0..1: (0.5 + 1) / 2 = 0.75 and (-0.5 + 1) / 2 = 0.25.
  EXPECT_DOUBLE_EQ(s.blnd.opblk.a, 0.75);
  EXPECT_DOUBLE_EQ(s.blnd.opblk.b, 0.25);

  struct Row {
    const char* label;
    double a, b;
    int calls;  // parameter-function calls this step
  };
  // One running sequence: each row is compared with the inputs the row before left, so the order
  // matters. Two inputs moving together still cost one call.
  const Row rows[] = {
      {"both resting", 0.5, -0.5, 0}, {"still resting", 0.5, -0.5, 0}, {"A moves", 0.0, -0.5, 1},
      {"B moves", 0.0, 1.0, 1},       {"both move", -1.0, -1.0, 1},    {"A NaN", kNaN, -1.0, 1},
      {"A NaN again", kNaN, -1.0, 1}, {"A back", 0.25, -1.0, 1},       {"resting again", 0.25, -1.0, 0},
  };
  for (const Row& row : rows) {
    s.set(kLfo1, row.a);
    s.set(kLfo2, row.b);
    const int before = firstCalls;
    s.step();
    EXPECT_EQ(firstCalls - before, row.calls) << row.label;
  }
  // From the last row: (0.25 + 1) / 2 = 0.625 and (-1 + 1) / 2 = 0.
  EXPECT_DOUBLE_EQ(s.blnd.opblk.a, 0.625);
  EXPECT_EQ(s.blnd.opblk.b, 0.0);
}

TEST(CoreBlnd, SelectorChangeAloneRecomputes) {
  Stage s;
  s.blnd.setup(CoreStrg("LFO1"), CoreStrg("LFO2"), CoreStrg("first"), CoreStrg("LFO3"));
  EXPECT_TRUE(s.blnd.hassel);
  ASSERT_EQ(firstCalls, 1);
  s.step();
  EXPECT_EQ(firstCalls, 1) << "nothing moved";
  s.set(kLfo3, 0.5);
  s.step();
  EXPECT_EQ(firstCalls, 2) << "selector moved";
  // S is kept as read; mapped like A and B it would be 0.75.
  EXPECT_EQ(s.blnd.lasts, 0.5);
  s.set(kLfo3, -0.2);
  s.set(kLfo1, 0.3);
  s.step();
  EXPECT_EQ(firstCalls, 3) << "selector and A moved: one call";
}

// The selector gates the samples: only a last S above 0 lets the operation
// transform them.
TEST(CoreBlnd, SelectorGatesTheSamples) {
  struct Row {
    const char* label;
    const char* selector;
    double s;
    bool applies;
  };
  // The test is strict and uses the raw S: 0 blocks, although the mapping of A and B would turn it
  // into 0.5. With no selector the operation applies, and a number given as the name acts as a
  // constant.
  const Row rows[] = {
      {"no selector", "NULL", 0.0, true},
      {"selector at -1", "LFO3", -1.0, false},
      {"selector at 0", "LFO3", 0.0, false},
      {"selector at 0.5", "LFO3", 0.5, true},
      {"constant selector 1", "1", 0.0, true},
  };
  for (const Row& row : rows) {
    Stage s;
    s.set(kLfo1, 1.0);  // a = 1: the op adds 1 to the left sample
    s.set(kLfo3, row.s);
    // B is OFF, which holds -1 and maps to 0, so the right sample stays at 0.5 even when the
    // operation applies.
    s.blnd.setup(CoreStrg("LFO1"), CoreStrg("OFF"), CoreStrg("first"), CoreStrg(row.selector));
    s.step();
    double l = 0.5, r = 0.5;
    s.blnd.procs(l, r);
    EXPECT_EQ(l, row.applies ? 1.5 : 0.5) << row.label;
    EXPECT_EQ(r, 0.5) << row.label;
  }
}

TEST(CoreBlnd, OperationNamesTakeTheLastMatchElseTheFirstEntry) {
  struct Row {
    const char* label;
    const char* fun;
    const char* picked;
    int first, dup0, dup1;
  };
  // Names are case-sensitive, and the counts show that set-up runs the picked operation's
  // parameter function and no other.
  const Row rows[] = {
      {"named twice", "dup", "dup", 0, 0, 1},
      {"named once", "first", "first", 1, 0, 0},
      {"unknown", "nosuchop", "first", 1, 0, 0},
      {"case differs", "DUP", "first", 1, 0, 0},
  };
  for (const Row& row : rows) {
    Stage s;
    s.blnd.setup(CoreStrg("0.5"), CoreStrg("0.5"), CoreStrg(row.fun), CoreStrg("NULL"));
    EXPECT_EQ(s.blnd.opname, CoreStrg(row.picked)) << row.label;
    EXPECT_EQ(firstCalls, row.first) << row.label;
    EXPECT_EQ(dupCalls[0], row.dup0) << row.label;
    EXPECT_EQ(dupCalls[1], row.dup1) << row.label;
  }
}

TEST(CoreBlnd, TheUnseenMarkerAsAFirstInputIsNoChange) {
  Stage s;
  // Set-up starts the last A and B at this very number, so constants equal to it look unchanged
  // and the parameter function is not called.
  s.blnd.setup(CoreStrg("10000000"), CoreStrg("10000000"), CoreStrg("first"), CoreStrg("NULL"));
  EXPECT_EQ(firstCalls, 0);
}

TEST(CoreBlnd, SetupForgetsTheLastInputsAndDisableKeepsTheOperation) {
  Stage s;
  s.blnd.setup(CoreStrg("0.5"), CoreStrg("0"), CoreStrg("first"), CoreStrg("NULL"));
  s.blnd.setup(CoreStrg("0.5"), CoreStrg("0"), CoreStrg("first"), CoreStrg("NULL"));
  EXPECT_EQ(firstCalls, 2) << "same inputs recompute after a new set-up";

  s.blnd.disab();
  EXPECT_FALSE(s.blnd.enabled);
  EXPECT_EQ(s.blnd.opname, CoreStrg("first"));
  // The parameters computed at set-up, (0.5 + 1) / 2, outlive the disable.
  EXPECT_DOUBLE_EQ(s.blnd.opblk.c[0], 0.75);
  double l = 0.0, r = 0.0;
  s.blnd.procs(l, r);
  EXPECT_EQ(l, 0.0) << "a disabled stage leaves the samples";
}

TEST(CoreBlnd, AnEmptyRegistryPicksNoOperationAndLeavesSamples) {
  CoreHndl<CoreMsrc> reg(new CoreMsrc);
  // This registry of operations has no entries, so even the fallback to the first one finds
  // nothing; evaluation and procs must cope with that.
  CoreBlnd b(CoreStrg("INPUTBLENDER2"), CoreHndl<CoreMtxr>(new CoreMtxr), reg);
  b.setup(CoreStrg("ON"), CoreStrg("ON"), CoreStrg("first"), CoreStrg("NULL"));
  EXPECT_FALSE(b.op.valid());
  b.evalu(0.1, 0.2);
  double l = 0.25, r = 0.5;
  b.procs(l, r);
  EXPECT_EQ(l, 0.25);
  EXPECT_EQ(r, 0.5);
}

TEST(CoreBlnd, EvaluationAndApplicationAllocateNothing) {
  Stage s;
  s.blnd.setup(CoreStrg("LFO1"), CoreStrg("LFO2"), CoreStrg("first"), CoreStrg("LFO3"));
  // Moved after set-up so that the step really recomputes, and S is above 0 so that procs really
  // applies: (0.2 + 1) / 2 = 0.6 is added to the left sample.
  s.set(kLfo1, 0.2);
  s.set(kLfo3, 0.9);
  EXPECT_NO_ALLOC(s.step());
  double l = 0.0, r = 0.0;
  EXPECT_NO_ALLOC(s.blnd.procs(l, r));
  EXPECT_DOUBLE_EQ(l, 0.6);
}
