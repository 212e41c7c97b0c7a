/*
 * Drives a function module that combines inputs A and B by a named formula, bounds the result,
 * optionally bends it through a slope curve and publishes it in an output slot. The tests share
 * one path: store source values in the registry, load the module, run evalu and read the slot.
 * Curve documents are registered before the load that names them. The fixture marks the output as
 * unset after each load, so a later read can tell a published value from a skipped step.
 */
#include "engine/modulation/CoreFun_.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/modulation/Bipolar.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr double kUnset = 99.0;  // a value no evaluation publishes

// Members are initialised in declaration order: fsys takes pool, and fun takes lib, reg and a slot
// found in reg. Moving fun above them would hand it handles that are not yet built.
struct FunModule {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  CoreHndl<CoreShlb> lib{new CoreShlb};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreFun_ fun{CoreStrg("FUN1"), lib, reg, reg->find_(CoreStrg("FUN1"), CoreStrg("T"))};

  // A new registry holds 0 in every slot, OFF and ON included, so both get their levels here. The
  // formulas rely on them: a+b with 0.3 and OFF is 0.3 - 1 = -0.7.
  FunModule() {
    set("OFF", -1.0);
    set("ON", 1.0);
  }
  // find_ binds OFF for a name outside the table, so a misspelled slot would overwrite OFF instead
  // of failing.
  void set(const char* slot, double v) { reg->find_(CoreStrg(slot), CoreStrg("T"))->value.store(v); }
  double out() const { return fun.output->value.load(); }
  void clear() { fun.output->value.store(kUnset); }
  // doc: an in-memory document of the manager.
  void doc(const char* path, const std::string& text) {
    uint8_t existed = 0;
    const int32_t id = fsys->regit(existed, CoreStrg(path), false, true, true, false);
    fsys->setim(id, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  }
  void load(const char* a, const char* b, const char* fn, bool disabled = false, const char* slope = "",
            const char* docs = "", const char* key = "") {
    fun.load(CoreStrg(a), CoreStrg(b), CoreStrg(fn), disabled, CoreStrg(slope), CoreStrg(docs), 0, CoreStrg(key),
             fsys, CoreStrg("DIR/"));
    // Clearing comes after the load, so a value left in the slot by earlier work cannot pass for
    // the result of the next evalu.
    clear();
  }
};

// The element names matter: loads ask for the key CURVE, and a document without a CONTENT section
// yields the text "0" instead of its curve.
std::string curve(const char* values) { return std::string("<CONTENT><CURVE>") + values + "</CURVE></CONTENT>"; }

}  // namespace

TEST(CoreFun_, FunctionsBoundsAndSlopes) {
  struct Row {
    const char* label;
    const char* a;
    const char* b;
    const char* fn;
    bool disabled;
    const char* slope;
    double want;
  };
  // Inputs wrap by steps of 2 (1.5 - 2 = -0.5), while results clamp. A curve is read at (result +
  // 1) / 2 of its length, then its range is mapped onto -1 to 1. For "0;5;10(0;5)" an input of 0
  // reads 5, which gives 5 / 5 * 2 - 1 = 1, and an input of 1 reads 10, which gives 3. The curve
  // output is therefore not clamped again.
  const Row rows[] = {
      {"a+b of 0.3 and OFF", "LFO1", "OFF", "a+b", false, "", -0.7},
      {"input 1.5 is wrapped", "1.5", "", "a", false, "", -0.5},
      {"input 3 wraps to -1", "3", "", "a", false, "", -1.0},
      {"DISABLEBOUNDS passes 1.5", "1.5", "", "a", true, "", 1.5},
      {"result clamped to +1", "1", "1", "a+b", false, "", 1.0},
      {"unknown function is a", "LFO1", "ON", "nothing", false, "", 0.3},
      {"identity curve", "0", "0", "(a+b)/2", false, "0;1", 0.0},
      {"identity curve off centre", "0.5", "0.5", "(a+b)/2", false, "0;1", 0.5},
      {"inverted curve", "0.5", "0.5", "(a+b)/2", false, "1;0", -0.5},
      {"clamped 3 reads the top of the curve", "1", "1", "ramp(f=a+b)", false, "0;0.5(0;1)", 0.0},
      {"range part: top exceeds +1", "1", "", "a", false, "0;5;10(0;5)", 3.0},
      {"range part: middle", "0", "", "a", false, "0;5;10(0;5)", 1.0},
      {"range part without numbers: own extremes", "1", "", "a", false, "0;5;10()", 1.0},
      {"own extremes", "0", "", "a", false, "2;4;6", 0.0},
      {"all equal maps to -1", "0.7", "", "a", false, "3;3;3", -1.0},
      {"NaN result publishes 0", "1", "0", "b/(1-a)", false, "", 0.0},
      {"infinite unbounded result publishes 0", "1", "0.5", "b/(1-a)", true, "", 0.0},
      {"bounded infinity clamps", "1", "0.5", "b/(1-a)", false, "", 1.0},
  };
  for (const Row& r : rows) {
    // A new module for each row keeps the inputs remembered from the previous row from suppressing
    // a publication.
    FunModule m;
    m.set("LFO1", 0.3);
    m.load(r.a, r.b, r.fn, r.disabled, r.slope);
    m.fun.evalu();
    EXPECT_NEAR(m.out(), r.want, 1e-12) << r.label;
  }
}

TEST(CoreFun_, PublishesOnlyOnChangeAndAlwaysAfterLoad) {
  FunModule m;
  m.set("LFO1", 0.3);
  m.load("LFO1", "OFF", "a+b");
  m.fun.evalu();
  EXPECT_NEAR(m.out(), -0.7, 1e-15);
  m.clear();
  m.fun.evalu();
  EXPECT_EQ(m.out(), kUnset) << "unchanged inputs publish nothing";
  m.set("LFO1", 0.5);
  m.fun.evalu();
  EXPECT_EQ(m.out(), -0.5);
  // A new function shows only when an input next changes.
  m.fun.setfn(CoreStrg("a-b"));
  EXPECT_STREQ(m.fun.fname.text(), "a-b");
  m.clear();
  m.fun.evalu();
  EXPECT_EQ(m.out(), kUnset);
  m.set("LFO1", 0.25);
  m.fun.evalu();
  EXPECT_EQ(m.out(), 1.0);  // 0.25 - (-1), clamped
  // After a load the first step publishes, even with both inputs at 0.
  m.load("0", "0", "a");
  m.fun.evalu();
  EXPECT_EQ(m.out(), 0.0);
  // Loading the same inputs again must still force a publication. Otherwise the slot would keep
  // the 99 that the fixture stored after the load.
  m.load("0", "0", "a");
  m.fun.evalu();
  EXPECT_EQ(m.out(), 0.0);
}

// fname reports the function actually in use, not the text asked for: an empty name falls back to
// "a", while "a*b" is found and kept.
TEST(CoreFun_, FunctionNameIsTheFoundKey) {
  FunModule m;
  m.clear();
  m.fun.evalu();  // before the first load: nothing to evaluate
  EXPECT_EQ(m.out(), kUnset);
  m.load("", "", "");
  EXPECT_STREQ(m.fun.fname.text(), "a");
  m.load("", "", "a*b");
  EXPECT_STREQ(m.fun.fname.text(), "a*b");
  EXPECT_EQ(m.fun.slopeon, 0);
  m.load("", "", "a", false, "  ");
  EXPECT_EQ(m.fun.slopeon, 0) << "a blank slope text is off";
}

TEST(CoreFun_, SlopeDocumentsSelectedByB) {
  FunModule m;
  m.doc("DIR/UP.XML", curve("0;1"));
  m.doc("DIR/DOWN.XML", curve("1;0"));
  m.load("0.5", "LFO2", "a", false, "0;1", "UP.XML;DOWN.XML", "CURVE");
  ASSERT_EQ(m.fun.selectable, 1);
  EXPECT_STREQ(m.fun.slopetexts.at(0)->text(), "0;1");
  EXPECT_STREQ(m.fun.slopetexts.at(1)->text(), "1;0");
  struct Row {
    double b, want;
  };
  // The rows fit an index of (B + 1) / 2 * (count - 1), cut to a whole number. With two documents,
  // 0.99 gives 0.995 and stays on the first; B has to reach 1 for the second. The last row checks
  // the way back.
  const Row rows[] = {{-1.0, 0.5}, {0.0, 0.5}, {0.99, 0.5}, {1.0, -0.5}, {-0.5, 0.5}};
  for (const Row& r : rows) {
    m.set("LFO2", r.b);
    EXPECT_NO_ALLOC(m.fun.evalu());
    EXPECT_NEAR(m.out(), r.want, 1e-15) << "B = " << r.b;
  }
}

TEST(CoreFun_, SelectedCurvesNormaliseAsTheirTextsSay) {
  FunModule m;
  m.doc("DIR/RANGED.XML", curve("0;5;10(0;5)"));
  m.doc("DIR/KEEP.XML", curve("0"));  // keeps the curve in use, renormalised
  m.doc("DIR/LONG.XML", curve("0;0;0;0;1"));
  m.load("1", "LFO2", "a", false, "1;0", "RANGED.XML;KEEP.XML;LONG.XML", "CURVE");
  struct Row {
    const char* label;
    double b;
    double a;
    double want;
  };
  // RANGED.XML at 1 reads 10 against the range 0 to 5, giving 3. KEEP.XML still reads 0;5;10 but
  // scales by 0 to 10, so 10 gives 1 and 5 gives 0. LONG.XML at 0.5 reads position 0.75 * 4 = 3, a
  // 0, which maps to -1.
  const Row rows[] = {
      {"ranged curve: top exceeds +1", -1.0, 1.0, 3.0},
      {"kept curve renormalised by its own extremes", 0.5, 1.0, 1.0},
      {"kept curve at the middle", 0.4, 0.0, 0.0},
      {"longest curve", 1.0, 0.5, -1.0},
      {"back to the first", -1.0, 0.5, 1.0 + 0.5 * 2.0},
  };
  for (const Row& r : rows) {
    m.set("LFO2", r.b);
    // A gets its new number in place, so a single load serves all rows and the curve changes come
    // from B alone.
    m.fun.ina->setsr(CoreStrg(std::to_string(r.a).c_str()), -1.0, 1.0);
    m.fun.evalu();
    EXPECT_NEAR(m.out(), r.want, 1e-12) << r.label;
  }
}

TEST(CoreFun_, SlopeDocumentFailures) {
  FunModule m;
  // This document does hold CURVE and yields "0;1" in the first load. The key it lacks is
  // OTHERKEY, which the second load asks for.
  m.doc("DIR/NOKEY.XML", curve("0;1"));
  m.doc("DIR/NOSECTION.XML", "<OTHER><CURVE>0;1</CURVE></OTHER>");
  m.doc("DIR/GOOD.XML", curve("1;0"));
  // The next two documents exist at the places the refused names point to, so their empty texts
  // come from the refusal and not from a failed lookup.
  m.doc("SECRET.XML", curve("0;1"));
  m.doc("/abs/SECRET.XML", curve("0;1"));
  m.load("0.5", "LFO2", "a", false, "0;1",
         "MISSING.XML;../SECRET.XML;/abs/SECRET.XML;C:SECRET.XML;NOKEY.XML;NOSECTION.XML;GOOD.XML", "CURVE");
  ASSERT_EQ(m.fun.slopetexts.count(), 7u);
  // A failed entry keeps its place in the list with an empty text, so selection i still belongs to
  // the i-th name and GOOD.XML stays at 6.
  const char* want[7] = {"", "", "", "", "0;1", "0", "1;0"};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(m.fun.slopetexts.at(i)->text(), want[i]) << i;
    EXPECT_EQ(*m.fun.selection.at(i), static_cast<double>(i)) << i;
  }
  m.fun.slopekey = CoreStrg("OTHERKEY");
  m.load("0.5", "LFO2", "a", false, "0;1", "NOKEY.XML", "OTHERKEY");
  EXPECT_STREQ(m.fun.slopetexts.at(0)->text(), "NULL");
  // "NULL" reads as the single number 0: every result becomes -1.
  m.set("LFO2", 0.0);
  m.fun.evalu();
  EXPECT_EQ(m.out(), -1.0);
  // A refused document selects an empty curve: -1 as well, no crash.
  m.load("0.5", "LFO2", "a", false, "0;1", "../SECRET.XML", "CURVE");
  m.fun.evalu();
  EXPECT_EQ(m.out(), -1.0);
}

TEST(CoreFun_, ControlStepAllocatesNothing) {
  FunModule m;
  m.set("LFO1", 0.1);
  m.load("LFO1", "LFO2", "a*b", false, "0;0.3;1");
  m.fun.evalu();
  // The guarded steps cover unchanged inputs, then a change of A, then a change of B, with the
  // slope curve active throughout.
  EXPECT_NO_ALLOC(m.fun.evalu());
  m.set("LFO1", 0.2);
  EXPECT_NO_ALLOC(m.fun.evalu());
  m.set("LFO2", 0.4);
  EXPECT_NO_ALLOC(m.fun.evalu());
  EXPECT_NE(m.out(), kUnset);
}

TEST(Bipwrap, WrapsIntoTheBipolarRange) {
  struct Row {
    double x, want;
  };
  // Values already inside the range stay put, both ends included; others move by multiples of 2.
  // So 1 stays 1 but 3 becomes 3 - 4 = -1, and -3.25 becomes -3.25 + 4 = 0.75.
  const Row rows[] = {{1.0, 1.0}, {-1.0, -1.0}, {0.3, 0.3}, {1.5, -0.5}, {3.0, -1.0}, {-1.5, 0.5}, {1.02, -0.98}, {-3.25, 0.75}};
  for (const Row& r : rows) EXPECT_NEAR(bipwrap(r.x), r.want, 1e-12) << r.x;
}
