/*
 * Checks how a modulation variable turns a source text into a number. setsr binds a text and a
 * range, either to a registry slot or to a parsed constant, and value() then maps -1..+1 linearly
 * onto that range. One shared table runs under two locales; the other tests cover construction,
 * rebinding, the registry's record of used names and allocation. Each test builds its own
 * registry, so slot values do not carry over between them.
 */
#include "engine/modulation/CoreMvar.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/support/AllocGuard.h"

namespace {

struct MvarFixture {
  // reg has to stay declared before var: members are initialised in declaration order, and var's
  // initialiser takes reg.
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreMvar var{CoreStrg("LFO1 Rate"), CoreStrg("LFO1 Rate"), CoreStrg("Hz"), 0.0, 24.0, reg, CoreStrg("LFO1")};
};

// Source text x range x slot value: the value, both flags and the text the
// program writer stores.
void checkBindingTable() {
  struct Row {
    const char* label;
    const char* text;
    double min, max;
    double slotvalue;  // written into the bound slot (ignored for constants)
    double want;
    bool modulated, isconst;
    const char* stored;
  };
  // The mapping is min + (v + 1) / 2 * (max - min). LFO2 at 0.5 on 0..24 gives 0.75 * 24 = 18, and
  // the constant 0.25 on 0..8 gives 0.625 * 8 = 5.
  const Row rows[] = {
      {"LFO2 at -1", "LFO2", 0, 24, -1.0, 0.0, true, false, "LFO2"},
      {"LFO2 at 0", "LFO2", 0, 24, 0.0, 12.0, true, false, "LFO2"},
      {"LFO2 at +1", "LFO2", 0, 24, 1.0, 24.0, true, false, "LFO2"},
      {"LFO2 at 0.5", "LFO2", 0, 24, 0.5, 18.0, true, false, "LFO2"},
      {"slot beyond +1 extrapolates", "LFO2", 0, 24, 2.0, 36.0, true, false, "LFO2"},
      {"OFF is the minimum", "OFF", 2, 5, -1.0, 2.0, false, false, "OFF"},
      {"ON is the maximum", "ON", 0, 10, 1.0, 10.0, true, false, "ON"},
      {"empty text binds OFF", "", 2, 5, -1.0, 2.0, false, false, ""},
      {"constant", "0.5", -1, 1, 0, 0.5, false, true, "0.5000000000"},
      {"constant 0 is the middle", "0.25", 0, 8, 0, 5.0, false, true, "0.2500000000"},
      {"negative constant keeps its width", "-0.75", -1, 1, 0, -0.75, false, true, "-0.7500000000"},
      {"alternative name is a constant 0", "RTELFO1", 0, 10, 0, 5.0, false, true, "0.0000000000"},
      {"trailing characters ignored", "0.5dB", -1, 1, 0, 0.5, false, true, "0.5000000000"},
      {"lower-case name is a constant", "lfo2", 0, 10, 0, 5.0, false, true, "0.0000000000"},
      {"zero range gives min", "LFO3", 4, 4, 0.7, 4.0, true, false, "LFO3"},
      {"zero result is 0", "0", -1, 1, 0, 0.0, false, true, "0.0000000000"},
      {"denormal result is 0", "-1", 1e-310, 2, 0, 0.0, false, true, "-1.0000000000"},
  };
  for (const Row& r : rows) {
    MvarFixture f;
    f.var.setsr(CoreStrg(r.text), r.min, r.max);
    // A constant leaves the slot handle empty, so there is nothing to write through.
    if (!r.isconst) f.var.slot->value.store(r.slotvalue);
    EXPECT_DOUBLE_EQ(f.var.value(), r.want) << r.label;
    // value() leaves its result in last, so it has to run first.
    EXPECT_DOUBLE_EQ(f.var.last, r.want) << r.label;
    EXPECT_EQ(f.var.modulated != 0, r.modulated) << r.label;
    EXPECT_EQ(f.var.isconst != 0, r.isconst) << r.label;
    EXPECT_EQ(f.var.slot.valid(), !r.isconst) << r.label;
    EXPECT_EQ(std::string(f.var.text_().text()), r.stored) << r.label;
  }
}

}  // namespace

TEST(CoreMvar, BeforeBindingTheValueIsTheLowerBound) {
  MvarFixture f;
  EXPECT_EQ(f.var.value(), 0.0);
  CoreMvar other(CoreStrg("x"), CoreStrg("x"), CoreStrg(""), 3.0, 9.0, f.reg, CoreStrg(""));
  EXPECT_EQ(other.value(), 3.0);
  EXPECT_EQ(other.slot.get(), f.reg->slotn(0).get());
  EXPECT_EQ(other.lo, 3.0);
  EXPECT_EQ(other.hi, 9.0);
}

TEST(CoreMvar, BindingTable) { checkBindingTable(); }

// Constants are read and written with "." whatever the process locale says.
TEST(CoreMvar, BindingTableUnderADecimalCommaLocale) {
  // Copied at once, because a later setlocale call may overwrite the string returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  checkBindingTable();
  // The locale belongs to the whole process, so it is put back for later tests. The table uses
  // EXPECT checks, which do not return early, so a mismatch still reaches this line.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CoreMvar, RebindingFollowsTheNewSource) {
  MvarFixture f;
  f.var.setsr(CoreStrg("0.5"), -1, 1);
  f.var.setsr(CoreStrg("MIX3"), 0, 2);
  // Slot 21 is the one MIX3 binds; 0 lies midway, so the range 0..2 yields 1.
  f.reg->slotn(21)->value.store(0.0);
  EXPECT_EQ(f.var.value(), 1.0);
  EXPECT_FALSE(f.var.isconst);
  EXPECT_STREQ(f.var.text_().text(), "MIX3");
  f.var.setsr(CoreStrg("1e-320"), 0, 2);  // a tiny constant stays a constant
  EXPECT_TRUE(f.var.isconst);
  EXPECT_FALSE(f.var.slot.valid());
  EXPECT_EQ(f.var.range, 2.0);
  f.var.setsr(CoreStrg("1"), 0.0, 1e-310);
  EXPECT_EQ(f.var.range, 0.0);
}

TEST(CoreMvar, BindingRecordsItsUseWhileTheRegistryRecords) {
  MvarFixture f;
  // Recording starts before v is constructed, so that the binding made by its constructor is
  // recorded.
  f.reg->recrd(true);
  CoreMvar v(CoreStrg("Gain Control"), CoreStrg("Gain Control"), CoreStrg(""), 0, 1, f.reg, CoreStrg("VAC"));
  EXPECT_FALSE(f.reg->unusd(CoreStrg("OFF")));  // the construction binds "OFF"
  EXPECT_TRUE(f.reg->unusd(CoreStrg("VAC")));
  // VAC, the last constructor argument, stayed unused through the OFF binding; binding EVF3 marks
  // both names as used.
  v.setsr(CoreStrg("EVF3"), 0, 1);
  EXPECT_FALSE(f.reg->unusd(CoreStrg("EVF3")));
  EXPECT_FALSE(f.reg->unusd(CoreStrg("VAC")));
  v.setsr(CoreStrg("0.3"), 0, 1);  // a constant asks for no source
  EXPECT_TRUE(f.reg->unusd(CoreStrg("0.3")));
}

TEST(CoreMvar, ValueAllocatesNothing) {
  MvarFixture f;
  f.var.setsr(CoreStrg("LFO2"), 0, 24);
  double v = 0;
  EXPECT_NO_ALLOC(v = f.var.value());
  EXPECT_EQ(v, 12.0);
  f.var.setsr(CoreStrg("0.5"), 0, 24);
  EXPECT_NO_ALLOC(v = f.var.value());
  EXPECT_EQ(v, 18.0);
}
