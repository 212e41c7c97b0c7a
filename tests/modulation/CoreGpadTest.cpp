/*
 * Checks a gain stage that multiplies source-controlled factors into a left and a right channel
 * gain. Entries are added with a factor and a source name, evalu reads the sources from the shared
 * registry, and the results are read through pointers to the two gain cells. Changes to sources,
 * entries or mutes are followed by an evalu before the cells are read.
 */
#include "engine/modulation/CoreGpad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

struct Pad {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreGpad pad{reg};
  Pad() {
    reg->slotn(0)->value.store(-1.0);  // "OFF" and "ON" as a program load leaves them
    reg->slotn(124)->value.store(1.0);
  }
};

// Converts decibels to an amplitude factor, so adding decibels means multiplying factors: two
// entries of -6 dB give -12 dB.
double dbGpad(double x) { return std::pow(10.0, x * 0.05); }

}  // namespace

// The channel gains are the product over the entries of a line from 1 (source
// at -1) to the entry's factor (source at +1), times the mute gains.
TEST(CoreGpad, ProductsAndMutes) {
  struct Entry {
    double factor;
    const char* source;
  };
  struct Row {
    const char* label;
    std::vector<Entry> entries;
    double lfo1;  // value of "LFO1"
    bool mute, muteleft, muteright;
    double left, right;
  };
  const double h = dbGpad(-6);
  // A source at 0 is half way along the line, so factor 0.5 gives 1 + 0.5 * (0.5 - 1) = 0.75. A
  // source at -1 leaves the gain at 1 whatever the factor.
  const Row rows[] = {
      {"no entries", {}, 0.0, false, false, false, 1.0, 1.0},
      {"factor 1 at ON", {{1.0, "ON"}}, 0.0, false, false, false, 1.0, 1.0},
      {"-6 dB at ON", {{h, "ON"}}, 0.0, false, false, false, h, h},
      {"-6 dB at OFF", {{h, "OFF"}}, 0.0, false, false, false, 1.0, 1.0},
      {"two -6 dB at +1", {{h, "ON"}, {h, "LFO1"}}, 1.0, false, false, false, dbGpad(-12), dbGpad(-12)},
      {"source half way", {{0.5, "LFO1"}}, 0.0, false, false, false, 0.75, 0.75},
      {"constant text 0", {{0.5, "0"}}, 0.0, false, false, false, 0.75, 0.75},
      {"factor 0 at +1", {{0.0, "ON"}, {h, "ON"}}, 0.0, false, false, false, 0.0, 0.0},
      {"mute left", {{h, "ON"}}, 0.0, false, true, false, 0.0, h},
      {"mute right", {{h, "ON"}}, 0.0, false, false, true, h, 0.0},
      {"mute both", {{h, "ON"}}, 0.0, true, false, false, 0.0, 0.0},
      {"mute without entries", {}, 0.0, false, true, false, 0.0, 1.0},
  };
  for (const Row& row : rows) {
    Pad p;
    p.reg->slotn(1)->value.store(row.lfo1);
    p.pad.mute_(row.mute, row.muteleft, row.muteright);
    for (const Entry& e : row.entries) p.pad.addpd(e.factor, CoreStrg(e.source));
    p.pad.evalu();
    EXPECT_NEAR(*p.pad.lcell(), row.left, 1e-12) << row.label;
    EXPECT_NEAR(*p.pad.rcell(), row.right, 1e-12) << row.label;
  }
}

TEST(CoreGpad, EntriesFollowTheirSourceEveryStep) {
  Pad p;
  p.pad.addpd(0.5, CoreStrg("LFO2"));
  CoreGpad::Entry* e = p.pad.entries.at(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->source, CoreStrg("LFO2"));
  EXPECT_EQ(e->var->name, CoreStrg("Gainpad Control"));
  EXPECT_EQ(e->var->owner, CoreStrg("VEC"));
  // The pointer is taken once, before any evaluation, and must stay valid while entries are added
  // and cleared.
  const double* left = p.pad.lcell();
  const double cases[][2] = {{-1.0, 1.0}, {1.0, 0.5}, {0.0, 0.75}};
  for (const auto& c : cases) {
    p.reg->slotn(2)->value.store(c[0]);
    p.pad.evalu();
    EXPECT_DOUBLE_EQ(*left, c[1]) << c[0];
  }
  p.pad.addpd(0.5, CoreStrg("ON"));
  p.pad.evalu();
  EXPECT_EQ(p.pad.lcell(), left) << "the cell stays where it was";
  // LFO2 still holds 0 from the last case, so its entry gives 0.75, and the new entry at ON
  // multiplies that by 0.5.
  EXPECT_DOUBLE_EQ(*left, 0.375);
  p.pad.clrpd();
  p.pad.evalu();
  EXPECT_EQ(*left, 1.0);
}

TEST(CoreGpad, EvaluationAllocatesNothing) {
  Pad p;
  for (int i = 0; i < 4; ++i) p.pad.addpd(0.5, CoreStrg("LFO1"));
  EXPECT_NO_ALLOC(p.pad.evalu());
  // LFO1 is 0 in a new registry, so each of the four entries contributes 0.75.
  EXPECT_DOUBLE_EQ(*p.pad.rcell(), 0.75 * 0.75 * 0.75 * 0.75);
}
