/*
 * Checks a registry of stereo operations from three sides: its order and name lookup, the result
 * of running its operations on sample pairs, and the gain formulas called directly.
 * MtxrOps::make() builds the registry, find_ turns a name into an index, and the entry at that
 * index carries two functions. The first takes the inputs a and b from an operation block and
 * prepares it, and the second uses that same block to change a left and right sample in place, so
 * the tests run them in that order. Each test builds its own registry, so no state passes between
 * tests.
 */
#include "engine/processors/MtxrOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreStrg.h"
#include "tests/support/AllocGuard.h"

namespace {

// Gain of the "pan" operation at either end: the side that is kept rises by sqrt(2) while the
// other goes to 0, and a = 0.5 leaves both at 1.
constexpr double kR2 = std::numbers::sqrt2;
// Smallest positive double, used to tell "exactly zero" from "almost zero". "gain bipolar 0 b"
// passes the signal at this input but mutes at 0.0, while db() returns its floor for both.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

struct Applied {
  double l, r;
};

// apply: the operation named `name` with inputs a, b on the pair (l, r).
Applied apply(const CoreMtxr& reg, const char* name, double a, double b, double l, double r) {
  // find_ gives 0 for a name it doesn't know, so a misspelled name runs entry 0, "dynamiceq",
  // instead of failing. The last row of the operation table relies on this.
  const CoreNfun& e = **reg.entries.at(reg.find_(CoreStrg(name)));
  // A fresh block for each call keeps results independent of the order in which rows run.
  CoreMtxr::Opblk op;
  op.a = a;
  op.b = b;
  e.fn1<CoreMtxr::Parm>()(&op);
  // l and r are this function's own copies. The operation overwrites them through the pointers, so
  // they hold the output when returned.
  e.fn2<CoreMtxr::Smpl>()(&op, &l, &r);
  return {l, r};
}

TEST(MtxrOps, RegistryHoldsTheOperationsInOrder) {
  const CoreHndl<CoreMtxr> reg = MtxrOps::make();
  // Fatal on purpose: the loop below indexes both the registry and kNames up to 55, so a wrong
  // count has to stop the test first.
  ASSERT_EQ(reg->count(), 56u);
  for (uint32_t i = 0; i < 56; ++i) {
    const CoreNfun& e = **reg->entries.at(i);
    EXPECT_EQ(std::string(e.name.text()), MtxrOps::kNames[i]);
    EXPECT_TRUE(e.alias == e.name) << i;
    EXPECT_EQ(reg->find_(e.name), i);
    EXPECT_NE(e.fn1<CoreMtxr::Parm>(), nullptr) << i;
    EXPECT_NE(e.fn2<CoreMtxr::Smpl>(), nullptr) << i;
  }
  // The loop only compares the registry with kNames, so a change to both would pass it. These
  // literals pin the first and last positions.
  EXPECT_EQ(std::string(MtxrOps::kNames[0]), "dynamiceq");
  EXPECT_EQ(std::string(MtxrOps::kNames[55]), "bypassed gain");
  // A miss and a real match on entry 0 both return 0, so callers can't tell them apart by the
  // index. "Swap" misses because lookup is case-sensitive; the operation is "swap".
  EXPECT_EQ(reg->find_(CoreStrg("no such op")), 0u);
  EXPECT_EQ(reg->find_(CoreStrg("Swap")), 0u);
}

// Each operation on the pair (1, 0.5), so mid M = 1.5 and side S = 0.5,
// at inputs that reach its rule's branches and edges.
TEST(MtxrOps, OperationTable) {
  struct Row {
    const char* label;
    const char* op;
    double a, b, l, r;
  };
  const double p = 0.7071067811865476 * 1.5;  // each input at sqrt(2)/2 into both sides
  // Mid is l + r and side is l - r, without halving, so decoding takes half the sum and half the
  // difference. For "spread" at a = 0.5, b = 1, mid 1.5 becomes 0.75 and side 0.5 becomes 1.0,
  // giving (0.75 + 1) / 2 = 0.875 and (0.75 - 1) / 2 = -0.125. Rows with 0.3 for both inputs
  // mostly cover operations whose result has no visible link to a or b.
  const Row rows[] = {
      {"duck ratio", "dynamiceq", 0.75, 0.5, 0.75, 0.75},
      {"duck b=1", "dynamiceq", 0.75, 1.0, 0.5, 0.5},
      {"duck a<b", "dynamiceq", 0.25, 0.5, 0.5, 0.5},
      {"link full", "stereo link", 1.0, 0.0, 0.75, 0.75},
      {"link none", "stereo link", 0.0, 0.0, 1.0, 0.5},
      {"compressor", "simple compressor", 0.75, 0.5, 0.5, 0.25},
      {"mute left", "mute left", 0.3, 0.3, 0.0, 0.5},
      {"mute right", "mute right", 0.3, 0.3, 1.0, 0.0},
      {"cross mute left", "cross mute left", 0.3, 0.3, 0.0, 1.0},
      {"cross mute right", "cross mute right", 0.3, 0.3, 0.5, 0.0},
      {"mono left", "mono left", 0.3, 0.3, 1.0, 1.0},
      {"mono right", "mono right", 0.3, 0.3, 0.5, 0.5},
      {"duck mute left", "dynamiceq mute left", 0.75, 0.5, 0.0, 0.75},
      {"duck mute right", "dynamiceq mute right", 0.75, 0.5, 0.75, 0.0},
      {"flip left", "stereo phase flip", 0.75, 0.25, -1.0, 0.5},
      {"flip at half", "stereo phase flip", 0.5, 0.5, 1.0, 0.5},
      {"flip right", "stereo phase flip", 0.0, 1.0, 1.0, -0.5},
      {"stereo gain", "stereo gain", 0.25, 0.5, 0.25, 0.25},
      {"stereo gain pad", "stereo gain pad", 0.25, 0.5, 0.5, 0.5},
      {"stereo pan centre", "stereo pan", 0.5, 0.5, p, p},
      {"stereo pan wide", "stereo pan", 0.0, 1.0, 1.0, 0.5},
      {"pan centre", "pan", 0.5, 0.3, 1.0, 0.5},
      {"pan left", "pan", 0.0, 0.3, kR2, 0.0},
      {"pan right", "pan", 1.0, 0.3, 0.0, 0.5 * kR2},
      {"spread", "spread", 0.5, 1.0, 0.875, -0.125},
      {"spread b 0", "spread", 0.5, 0.0, 1.0, 0.5},
      {"gain+ half", "gain+", 0.5, 0.3, 2.0, 1.0},
      {"gain+ zero", "gain+", 0.0, 0.3, 0.0, 0.0},
      {"mono", "mono", 0.3, 0.3, 1.5, 1.5},
      {"pad", "vorsek stereo pad", 0.5, 1.0, 0.6272015761288156, 0.5 * 3.9761900332297633},
      {"ms stereo pan centre", "ms stereo pan", 0.5, 0.5, kR2, 0.0},
      {"ms pan centre", "ms pan", 0.5, 0.3, 1.0, 0.5},
      {"ms pan left", "ms pan", 0.0, 0.3, 0.5 * kR2 * 1.5, 0.5 * kR2 * 1.5},
      {"hold pad high", "hold gain pad", 0.75, 0.25, 0.5, 0.25},
      {"hold pad low", "hold gain pad", 0.25, 0.75, 1.0, 0.5},
      {"ms hold pad", "ms hold gain pad", 0.75, 0.25, 0.5, 0.25},
      {"ms encoding", "ms encoding", 0.3, 0.3, 1.5, 0.5},
      {"ms decoding", "ms decoding", 0.3, 0.3, 0.75, 0.25},
      {"ms swap encoding", "ms swap encoding", 0.3, 0.3, 0.5, 1.5},
      {"ms swap decoding", "ms swap decoding", 0.3, 0.3, 0.75, -0.25},
      {"trim high", "ms hold gain pad trim", 0.75, 0.5, 0.8125, 0.3125},
      {"trim low", "ms hold gain pad trim", 0.25, 0.5, 0.875, 0.625},
      {"bx low", "ms bx", 0.25, 0.5, 0.875, 0.625},
      {"bx high", "ms bx", 0.75, 0.5, 1.125, 0.375},
      {"bx b 0", "ms bx", 0.75, 0.0, 1.0, 0.5},
      {"swap", "swap", 0.3, 0.3, 0.5, 1.0},
      {"s bx", "s bx", 0.5, 0.5, 1.125, 0.375},
      {"s bx a 0", "s bx", 0.0, 0.5, 1.0, 0.5},
      {"m gain a 0", "m gain", 0.0, 0.5, 0.625, 0.125},
      {"m gain a 1", "m gain", 1.0, 0.5, 1.75, 1.25},
      {"m gain a half", "m gain", 0.5, 0.5, 1.0, 0.5},
      {"s gain", "s gain", 0.0, 0.5, 0.875, 0.625},
      {"bipolar left", "gain bipolar left", 0.0, 0.5, 0.5, 0.5},
      {"bipolar right", "gain bipolar right", 1.0, 0.5, 1.0, 1.0},
      {"unipolar left", "gain unipolar left", 1.0, 0.5, 2.0, 0.5},
      {"unipolar left a 0", "gain unipolar left", 0.0, 0.5, 1.0, 0.5},
      {"unipolar right", "gain unipolar right", 1.0, 0.5, 1.0, 1.0},
      {"cut left", "-gain unipolar left", 1.0, 0.5, 0.5, 0.5},
      {"cut right", "-gain unipolar right", 1.0, 0.5, 1.0, 0.25},
      {"cut right b 0", "-gain unipolar right", 1.0, 0.0, 1.0, 0.5 * 2.3334580622810043e-10},
      {"bipolar low", "gain bipolar", 0.25, 0.3, 0.5, 0.5},
      {"bipolar high", "gain bipolar", 0.75, 0.3, 1.0, 0.75},
      {"neg bipolar low", "-gain bipolar", 0.25, 0.3, 0.5, 0.0},
      {"neg bipolar high", "-gain bipolar", 0.75, 0.3, 0.0, -0.25},
      {"ms enc compensated", "ms encoding compensated", 0.3, 0.3, 0.75, 0.25},
      {"ms dec compensated", "ms decoding compensated", 0.3, 0.3, 1.5, 0.5},
      {"both bipolar", "gain bipolar b", 0.0, 0.5, 0.5, 0.25},
      {"both low, low a", "gain bipolar lo b", 0.0, 0.5, 0.5, 0.25},
      {"both low, high a", "gain bipolar lo b", 1.0, 0.5, 1.0, 0.5},
      {"both high, low a", "gain bipolar hi b", 0.0, 0.5, 1.0, 0.5},
      {"both high, high a", "gain bipolar hi b", 1.0, 0.5, 2.0, 1.0},
      {"gate zero", "gain bipolar 0 b", 0.0, 0.5, 0.0, 0.0},
      {"gate denormal", "gain bipolar 0 b", kTiny, 0.5, 1.0, 0.5},
      {"linear low", "gain bipolar lo log", 0.25, 0.3, 0.5, 0.25},
      {"linear high", "gain bipolar lo log", 0.75, 0.3, 1.0, 0.5},
      {"ms dyns high", "ms dyns", 0.75, 0.3, 0.625, 0.125},
      {"ms dyns low", "ms dyns", 0.25, 0.3, 0.875, 0.625},
      {"ms dyns rev low", "ms dyns rev", 0.25, 0.3, 0.125, -0.125},
      {"ms dyns rev high", "ms dyns rev", 0.75, 0.3, 0.375, 0.375},
      {"solo a 0", "solo", 0.0, 0.4, 1.0, 0.5},
      {"solo a=b", "solo", 0.3, 0.3, 1.0, 0.5},
      {"solo other", "solo", 0.3, 0.4, 0.0, 0.0},
      {"soloor no common bit", "soloor", 0.5, 0.25, 0.0, 0.0},
      {"soloor same", "soloor", 0.5, 0.5, 1.0, 0.5},
      {"soloor a 1", "soloor", 1.0, 0.25, 1.0, 0.5},
      {"soloor both 0", "soloor", 0.0, 0.0, 0.0, 0.0},
      {"soloor beyond 64 bits", "soloor", 1e-300, 1e-300, 1.0, 0.5},
      {"soloor negative", "soloor", -0.5, 0.5, 1.0, 0.5},
      {"bypass on", "simple bypass", 1.0, 0.3, 0.0, 0.0},
      {"bypass off", "simple bypass", 0.5, 0.3, 1.0, 0.5},
      {"solo on one", "simple solo", 1.0, 0.3, 1.0, 0.5},
      {"solo on one off", "simple solo", 0.5, 0.3, 0.0, 0.0},
      {"bypassed gain", "bypassed gain", 0.25, 1.0, 0.25, 0.125},
      {"bypassed gain b 0", "bypassed gain", 0.25, 0.0, 1.0, 0.5},
      {"unknown name is dynamiceq", "no such op", 0.75, 0.5, 0.75, 0.75},
  };
  const CoreHndl<CoreMtxr> reg = MtxrOps::make();
  bool seen[56] = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Marked by looked-up index, not by row. A misspelled name marks entry 0, and the operation it
    // was meant for stays unmarked unless another row reaches it.
    seen[reg->find_(CoreStrg(row.op))] = true;
    const Applied got = apply(*reg, row.op, row.a, row.b, 1.0, 0.5);
    // The tolerance is absolute, yet fine enough for "cut right b 0", which expects about 1.17e-10
    // rather than 0: a gain of zero stops at the -192.64 dB floor, a factor of about 2.33e-10.
    EXPECT_NEAR(got.l, row.l, 1e-12);
    EXPECT_NEAR(got.r, row.r, 1e-12);
  }
  // A new operation needs at least one row above, or this reports its name.
  for (int i = 0; i < 56; ++i) EXPECT_TRUE(seen[i]) << MtxrOps::kNames[i] << " has no row";
}

// "stereo pan" at a = b = 0.5: every coefficient is sqrt(2)/2.
TEST(MtxrOps, StereoPanCentreCoefficients) {
  const CoreHndl<CoreMtxr> reg = MtxrOps::make();
  // Fetched by position, so moving or inserting an operation ahead of this one means updating the
  // index.
  const CoreNfun& e = **reg->entries.at(14);
  CoreMtxr::Opblk op;
  op.a = op.b = 0.5;
  // Only the preparing function runs, because the coefficients are already complete in op.c before
  // a sample is processed.
  e.fn1<CoreMtxr::Parm>()(&op);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(op.c[i], kR2 / 2.0, 1e-15) << i;
}

TEST(MtxrOps, GainLaws) {
  struct Row {
    const char* label;
    double got, want;
  };
  const Row rows[] = {
      {"db half", MtxrOps::db(0.5), -6.020599913279624},
      {"db zero", MtxrOps::db(0.0), -192.64},
      {"db negative", MtxrOps::db(-1.0), -192.64},
      {"db denormal", MtxrOps::db(kTiny), -192.64},
      {"db NaN", MtxrOps::db(std::nan("")), -192.64},
      {"db below floor", MtxrOps::db(1e-20), -192.64},
      {"bipgn a 0", MtxrOps::bipgn(0.0, 0.25), 0.25},
      {"bipgn a half", MtxrOps::bipgn(0.5, 0.25), 1.0},
      {"bipgn a 1", MtxrOps::bipgn(1.0, 0.25), 4.0},
      {"unign", MtxrOps::unign(0.5, 0.25), 2.0},
      {"unicut", MtxrOps::unicut(0.5, 0.25), 0.5},
      {"unicut a 0", MtxrOps::unicut(0.0, 0.25), 1.0},
      {"padgn half", MtxrOps::padgn(0.5), 0.6272015761288156},
      {"padgn 1", MtxrOps::padgn(1.0), 3.9761900332297633},
      {"padgn 0", MtxrOps::padgn(0.0), 5.438349724495263e-20},
  };
  // The tolerance grows with the expected value above 1 and stays at 1e-12 below it. At -192.64 it
  // allows about 1.9e-10.
  for (const Row& r : rows) EXPECT_NEAR(r.got, r.want, 1e-12 * std::max(1.0, std::fabs(r.want))) << r.label;
}

TEST(MtxrOps, SampleFunctionsAllocateNothing) {
  const CoreHndl<CoreMtxr> reg = MtxrOps::make();
  CoreMtxr::Opblk op;
  op.a = 0.3;
  op.b = 0.6;
  // The pair is carried from one operation into the next and its values aren't checked, since only
  // allocation matters here.
  double l = 0.1, r = 0.2;
  for (uint32_t i = 0; i < 56; ++i) {
    const CoreNfun& e = **reg->entries.at(i);
    e.fn1<CoreMtxr::Parm>()(&op);
    // The preparing call sits outside the guard, so the no-allocation rule is tested for the
    // per-sample function alone.
    EXPECT_NO_ALLOC(e.fn2<CoreMtxr::Smpl>()(&op, &l, &r));
  }
}

}  // namespace
