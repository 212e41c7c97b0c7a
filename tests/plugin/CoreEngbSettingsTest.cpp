// Engine-level settings: one table over the rows the engine handles itself,
// against three recording instances.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/plugin/EngFixture.h"

namespace {

// One row: a typed call, its selector and argument, what each of the three
// instances answers, the expected answer (gets) and which instances must
// have seen the call (bit k = instance k).
struct Row {
  const char* label;
  // The spelling does three jobs. It picks the branch in runEngbSettings and script, it is the
  // name under which the fakes count the call, and its "get" prefix decides whether the answer is
  // checked. A spelling that no branch knows runs nothing and returns 0.
  const char* sw;  // "getbb", "setbi", ...
  int32_t code;
  // In many rows -1 addresses all instances and 0 or more names one; an index above the last is
  // clamped, so 7 means instance 2 here. Some codes ignore it, as the first and last rows show.
  int16_t sel;
  // When false the engine gets a null pointer, and ix is ignored.
  bool hasix;
  CoreCidx ix;
  // Doubles carry the answers of every type, and script() casts them to the type the call returns.
  // The values are small enough to survive this exactly.
  std::array<double, 3> answers;
  // Compared only for gets; set and command rows carry a 0 that nothing reads.
  double expect;
  // Both directions are checked: a clear bit means the instance must not have received this call.
  // 0b011, for example, demands calls to instances 0 and 1 and none to instance 2.
  unsigned reached;
};

// Filler for rows whose hasix is false.
constexpr CoreCidx kNo{};

// The answers are chosen so that a wrong rule shows up either in the result or in the reached
// mask. For bool 81 the answers {1, 0, 0} already settle the OR at instance 0, so only the mask
// 0b111 proves that the others are still asked. For int 383 the answers {1, -2, 9} must end at
// instance 1, hence -2 with mask 0b011. A new row should likewise give the instances differing
// answers where the choice between them matters.
const Row kRows[] = {
    // Bool gets.
    {"getbb 248 last, any selector", "getbb", 248, 0, false, kNo, {0, 0, 1}, 1, 0b100},
    {"getbb 325 first", "getbb", 325, 2, false, kNo, {1, 0, 0}, 1, 0b001},
    {"getbb 349 first", "getbb", 349, -1, false, kNo, {0, 1, 1}, 0, 0b001},
    {"getbb 81 OR over all, no short cut", "getbb", 81, -1, false, kNo, {1, 0, 0}, 1, 0b111},
    {"getbb 540 OR none", "getbb", 540, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"getbb 226 OR over all", "getbb", 226, -1, false, kNo, {0, 0, 1}, 1, 0b111},
    {"getbb 81 by index goes to one", "getbb", 81, 1, false, kNo, {1, 0, 1}, 0, 0b010},
    {"getbb 407 AND over all", "getbb", 407, -1, false, kNo, {1, 1, 0}, 0, 0b111},
    {"getbb 410 AND all true", "getbb", 410, -1, false, kNo, {1, 1, 1}, 1, 0b111},
    {"getbb unknown all: instance 0", "getbb", 100, -1, false, kNo, {1, 0, 0}, 1, 0b001},
    {"getbb unknown index 7 clamps", "getbb", 100, 7, false, kNo, {0, 0, 1}, 1, 0b100},
    // Bool sets.
    {"setbb 144 every instance", "setbb", 144, 0, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbb 258 every instance", "setbb", 258, 1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbb unknown all: every", "setbb", 100, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbb unknown by index", "setbb", 100, 1, false, kNo, {0, 0, 0}, 0, 0b010},
    {"setbb 392 forwarded by index", "setbb", 392, 2, false, kNo, {0, 0, 0}, 0, 0b100},
    // 32-bit gets.
    {"getbl 49 by index asks it", "getbl", 49, 1, false, kNo, {5, 6, 7}, 6, 0b010},
    {"getbl 61 max floor 0", "getbl", 61, -1, false, kNo, {-4, -9, -1}, 0, 0b111},
    {"getbl 61 max", "getbl", 61, -1, false, kNo, {4, 9, 1}, 9, 0b111},
    // 16-bit gets.
    {"getbh 306 instance count", "getbh", 306, -1, false, kNo, {9, 9, 9}, 3, 0},
    {"getbh 498 last non-zero", "getbh", 498, 0, false, kNo, {4, 0, 2}, 2, 0b111},
    {"getbh 498 none", "getbh", 498, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"getbh 314 without tables", "getbh", 314, -1, true, {1, -1}, {9, 9, 9}, 0, 0},
    // Int gets.
    {"getbi 246 last", "getbi", 246, 0, false, kNo, {1, 2, 3}, 3, 0b100},
    {"getbi 343 last", "getbi", 343, -1, false, kNo, {1, 2, 3}, 3, 0b100},
    {"getbi 587 by sub", "getbi", 587, -1, true, {0, 1}, {1, 2, 3}, 2, 0b010},
    {"getbi 610 sub clamped", "getbi", 610, -1, true, {0, 40}, {1, 2, 3}, 3, 0b100},
    {"getbi 601 without argument", "getbi", 601, -1, false, kNo, {1, 2, 3}, 0, 0},
    {"getbi 316 by selector", "getbi", 316, 1, false, kNo, {1, 2, 3}, 2, 0b010},
    {"getbi 322 negative: first", "getbi", 322, -1, false, kNo, {1, 2, 3}, 1, 0b001},
    {"getbi 166 sum", "getbi", 166, -1, false, kNo, {1, 2, 3}, 6, 0b111},
    {"getbi 299 max", "getbi", 299, -1, false, kNo, {3, -1, 7}, 7, 0b111},
    {"getbi 299 floor -1", "getbi", 299, -1, false, kNo, {-5, -3, -9}, -1, 0b111},
    {"getbi 67 without argument: instance 0", "getbi", 67, -1, false, kNo, {1, 2, 3}, 1, 0b001},
    {"getbi 383 stops at -2", "getbi", 383, -1, false, kNo, {1, -2, 9}, -2, 0b011},
    {"getbi 582 without argument", "getbi", 582, -1, false, kNo, {1, 2, 3}, 0, 0},
    // Int sets.
    {"setbi 245 last", "setbi", 245, 0, false, kNo, {0, 0, 0}, 0, 0b100},
    {"setbi 321 first", "setbi", 321, 2, false, kNo, {0, 0, 0}, 0, 0b001},
    {"setbi 607 by sub", "setbi", 607, -1, true, {0, 1}, {0, 0, 0}, 0, 0b010},
    {"setbi 611 sub out of range: nothing", "setbi", 611, -1, true, {0, 5}, {0, 0, 0}, 0, 0},
    {"setbi 566 forwarded to all", "setbi", 566, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbi 583 reaches no instance", "setbi", 583, -1, false, kNo, {0, 0, 0}, 0, 0},
    {"setbi 593 reaches no instance", "setbi", 593, -1, false, kNo, {0, 0, 0}, 0, 0},
    {"setbi 78 firstflag false: no instance", "setbi", 78, -1, false, kNo, {0, 0, 0}, 0, 0},
    {"setbi 383 negative: every", "setbi", 383, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbi 186 sub names instance 2", "setbi", 186, -1, true, {0, 2}, {0, 0, 0}, 0, 0b100},
    {"setbi 287 without tables: dropped", "setbi", 287, -1, true, {1, 0}, {0, 0, 0}, 0, 0},
    // Double gets.
    {"getbd 348 index 3: first", "getbd", 348, 2, true, {3, 0}, {1.5, 2.5, 3.5}, 1.5, 0b001},
    {"getbd 348 index 4: by selector", "getbd", 348, 2, true, {4, 0}, {1.5, 2.5, 3.5}, 3.5, 0b100},
    {"getbd 579 by sub", "getbd", 579, 0, true, {0, 2}, {1.5, 2.5, 3.5}, 3.5, 0b100},
    {"getbd 602 sub above last: 0.0", "getbd", 602, 0, true, {0, 3}, {1.5, 2.5, 3.5}, 0, 0},
    {"getbd 4 last", "getbd", 4, -1, false, kNo, {1.5, 2.5, 3.5}, 3.5, 0b100},
    {"getbd 155 routed, no tables: 0.0", "getbd", 155, -1, true, {1, 0}, {1.5, 2.5, 3.5}, 0, 0},
    {"getbd 155 by index bypasses routing", "getbd", 155, 1, true, {1, 0}, {1.5, 2.5, 3.5}, 2.5, 0b010},
    {"getbd 568 without owner: 0.0", "getbd", 568, -1, true, {1, 0}, {1.5, 2.5, 3.5}, 0, 0},
    // Double sets.
    {"setbd 571 by index", "setbd", 571, -1, true, {2, 0}, {0, 0, 0}, 0, 0b100},
    {"setbd 571 index out of range", "setbd", 571, -1, true, {3, 0}, {0, 0, 0}, 0, 0},
    {"setbd 579 by sub", "setbd", 579, -1, true, {0, 1}, {0, 0, 0}, 0, 0b010},
    {"setbd unknown all: every", "setbd", 100, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    // Text gets and sets.
    {"getbs 87 last", "getbs", 87, 0, false, kNo, {1, 2, 3}, 3, 0b100},
    {"getbs 324 first", "getbs", 324, 2, false, kNo, {1, 2, 3}, 1, 0b001},
    {"getbs 383 META empty: first", "getbs", 383, -1, false, kNo, {1, 2, 3}, 1, 0b001},
    {"getbs 229 routed, no tables", "getbs", 229, -1, true, {1, 0}, {1, 2, 3}, 0, 0},
    {"setbs 344 last", "setbs", 344, 0, false, kNo, {0, 0, 0}, 0, 0b100},
    {"setbs 223 without argument: every", "setbs", 223, -1, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbs 430 META: no instance", "setbs", 430, -1, true, {0, 0}, {0, 0, 0}, 0, 0},
    // Commands.
    {"setbv 244 last", "setbv", 244, 0, false, kNo, {0, 0, 0}, 0, 0b100},
    {"setbv 320 first", "setbv", 320, 2, false, kNo, {0, 0, 0}, 0, 0b001},
    {"setbv 584 every", "setbv", 584, 0, false, kNo, {0, 0, 0}, 0, 0b111},
    {"setbv unknown by index 7 clamps", "setbv", 100, 7, false, kNo, {0, 0, 0}, 0, 0b100},
};

// Makes the one call a row describes. Gets return from their own branch, while sets and commands
// run through the remaining tests to the final 0. The index is copied because the table is const
// and the calls take a pointer to a mutable one.
double runEngbSettings(CoreEngn& eng, const Row& r) {
  CoreCidx ix = r.ix;
  CoreCidx* p = r.hasix ? &ix : nullptr;
  const std::string sw = r.sw;
  if (sw == "getbb") return eng.getbb(r.code, p, r.sel) ? 1 : 0;
  if (sw == "setbb") eng.setbb(r.code, true, p, r.sel);
  if (sw == "getbl") return eng.getbl(r.code, p, r.sel);
  if (sw == "getbh") return eng.getbh(r.code, p, r.sel);
  if (sw == "getbi") return eng.getbi(r.code, p, r.sel);
  // The value -1 matters for code 383: a negative value goes on to the instances, while MetaTexts
  // shows that 2 and 4 are kept by the engine as text and reach none.
  if (sw == "setbi") eng.setbi(r.code, -1, p, r.sel);
  if (sw == "getbd") return eng.getbd(r.code, p, r.sel);
  if (sw == "setbd") eng.setbd(r.code, 0.5, p, r.sel);
  // Text answers are turned back into numbers so they share the expect column: the scripted "3"
  // compares as 3.0.
  if (sw == "getbs") return eng.getbs(r.code, p, r.sel).todbl();
  if (sw == "setbs") eng.setbs(r.code, CoreStrg("7"), p, r.sel);
  if (sw == "setbv") eng.setbv(r.code, p, r.sel);
  return 0;
}

// Stores the answer v under the row's code, in the map that belongs to the getter's type. Set and
// command rows match no branch, so their answers have no effect.
void script(InstanceFake& f, const Row& r, double v) {
  const std::string sw = r.sw;
  if (sw == "getbb") f.bln[r.code] = v != 0;
  if (sw == "getbl") f.i32[r.code] = static_cast<int32_t>(v);
  if (sw == "getbh") f.i16[r.code] = static_cast<int16_t>(v);
  if (sw == "getbi") f.ints[r.code] = static_cast<int>(v);
  if (sw == "getbd") f.dbl[r.code] = v;
  // The cast to int keeps the text short: 3.0 becomes "3", where std::to_string on the double
  // would give "3.000000".
  if (sw == "getbs") f.txt[r.code] = std::to_string(static_cast<int>(v));
}

}  // namespace

TEST(CoreEngbSettings, TableOfEngineLevelCodes) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.label);
    // Each row gets its own engine and fakes, because some sets leave state behind, such as META
    // texts, that would change the answers of later rows.
    EngRig rig(makeFakes(3));
    // Registration already asked the instances some codes: count from here.
    std::array<std::size_t, 3> before{};
    // Scripting follows construction, so registration runs on the fakes' default answers and a
    // row's values cannot alter how the instances are set up.
    for (int k = 0; k < 3; ++k) {
      script(*rig.fakes[static_cast<std::size_t>(k)], r, r.answers[static_cast<std::size_t>(k)]);
      before[static_cast<std::size_t>(k)] = rig.fakes[static_cast<std::size_t>(k)]->count(r.sw, r.code);
    }
    const double got = runEngbSettings(*rig.eng, r);
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    if (std::string(r.sw).rfind("get", 0) == 0) {
      EXPECT_DOUBLE_EQ(got, r.expect);
    }
    // Compares growth since the snapshot, not totals. The shift brings bit k down to bit 0: for
    // reached 0b100 it gives 1 at k = 2 and 0 for the other two.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(rig.fakes[static_cast<std::size_t>(k)]->count(r.sw, r.code) > before[static_cast<std::size_t>(k)],
                ((r.reached >> k) & 1u) != 0)
          << "instance " << k;
  }
}

TEST(CoreEngbSettings, LatencyCodesAnswerTheGraphsLatency) {
  // Stage 0 runs instance 0 (latency 5), stage 1 instance 1 (latency 7):
  // the graph's latency is their sum.
  auto fakes = makeFakes(2);
  // Has to be set before the rig is built, since registration places the instances into their
  // stages.
  fakes[1]->i16[270] = 1;
  EngRig rig(fakes);
  rig.fakes[0]->i32[49] = 5;
  rig.fakes[1]->i32[49] = 7;
  CoreEngn& e = *rig.eng;
  EXPECT_EQ(e.getbl(445, nullptr, -1), 12);  // nothing stored yet: computed
  EXPECT_EQ(e.getbl(49, nullptr, -1), 12);
  // The change from 7 to 9 separates the two kinds of answer: 580 still gives the stored 12, and
  // 49 then computes 5 + 9 = 14.
  rig.fakes[1]->i32[49] = 9;
  EXPECT_EQ(e.getbl(580, nullptr, -1), 12);  // the stored one
  EXPECT_EQ(e.getbl(49, nullptr, -1), 14);
}

// These sets must show up on the host itself: the two bools as its silenced and bypassing
// switches, the 6 of int 566 as its monitor mode. Int 593 comes last with a ticket that was not
// handed out here, and the monitor mode must still read 6 after it.
TEST(CoreEngbSettings, HostSwitchesAndFixedAnswers) {
  EngRig rig(makeFakes(2));
  CoreEngn& e = *rig.eng;
  e.setbb(392, true, nullptr, -1);
  e.setbb(434, true, nullptr, 0);
  e.setbi(566, 6, nullptr, 1);
  e.setbi(593, 4, nullptr, -1);
  EXPECT_TRUE(rig.host->silenced());
  EXPECT_TRUE(rig.host->bypassing());
  EXPECT_EQ(rig.host->monmode(), 6);
  EXPECT_EQ(rig.fakes[1]->count("setbi", 566), 1u);  // forwarded by its selector
  EXPECT_EQ(rig.fakes[0]->count("setbi", 566), 0u);
}

// An instance whose bool 273 is true is passed over without being asked 258, so the false of
// instance 0 plays no part in the first answer.
TEST(CoreEngbSettings, Bool258AsksTheFirstInstanceNotHolding273) {
  EngRig rig(makeFakes(2));
  rig.fakes[0]->bln[273] = true;
  rig.fakes[1]->bln[273] = false;
  rig.fakes[0]->bln[258] = false;
  rig.fakes[1]->bln[258] = true;
  EXPECT_TRUE(rig.eng->getbb(258, nullptr, -1));
  EXPECT_EQ(rig.fakes[0]->count("getbb", 258), 0u);
  // With both instances holding 273 nobody is left to ask, and the answer is false although
  // instance 1 would say true.
  rig.fakes[1]->bln[273] = true;
  EXPECT_FALSE(rig.eng->getbb(258, nullptr, -1));
}

TEST(CoreEngbSettings, MetaTexts) {
  EngRig rig(makeFakes(3));
  CoreEngn& e = *rig.eng;
  // "0" is the starting text of the META and POPUPMENU slots and stands for not set.
  for (int k = 1; k <= 5; ++k) EXPECT_STREQ(e.meta(k).text(), "0");
  for (int k = 0; k <= 10; ++k) EXPECT_STREQ(e.popup(k).text(), "0");
  EXPECT_FALSE(e.popchanged());

  // int 383 stores META 4 as value + 1 and answers from it without asking.
  e.setbi(383, 2, nullptr, -1);
  EXPECT_STREQ(e.meta(4).text(), "3");
  // Stored as "5" and read back as 5 - 1 = 4. The offset keeps a stored value of 0, which becomes
  // "1", distinct from the unset "0".
  e.setbi(383, 4, nullptr, -1);
  EXPECT_EQ(e.getbi(383, nullptr, -1), 4);
  EXPECT_EQ(rig.fakes[0]->count("getbi", 383), 0u);
  EXPECT_EQ(rig.fakes[0]->count("setbi", 383), 0u);

  // text 430 / 433: META text index + 1; "0" reads empty through 430.
  CoreCidx one{1, 0};
  EXPECT_STREQ(e.getbs(430, &one, -1).text(), "");
  EXPECT_STREQ(e.getbs(433, &one, -1).text(), "0");
  e.setbs(430, CoreStrg("beta"), &one, -1);
  EXPECT_STREQ(e.meta(2).text(), "beta");
  EXPECT_STREQ(e.getbs(430, &one, -1).text(), "beta");
  // Out-of-range or missing indices give the neutral answer and change nothing.
  for (CoreCidx bad : {CoreCidx{5, 0}, CoreCidx{-1, 0}, CoreCidx{99999, 0}}) {
    EXPECT_STREQ(e.getbs(433, &bad, -1).text(), "");
    e.setbs(430, CoreStrg("x"), &bad, -1);
  }
  EXPECT_STREQ(e.getbs(430, nullptr, -1).text(), "");
  e.setbs(430, CoreStrg("x"), nullptr, -1);

  // text 383 / 408: META 3 / 5 once set, else the first instance.
  rig.fakes[0]->txt[408] = "first";
  // Still the instance's text, which also proves that the rejected writes above left META 5 unset.
  // Selector 2 makes no difference: the first instance answers.
  EXPECT_STREQ(e.getbs(408, nullptr, 2).text(), "first");
  e.setbs(408, CoreStrg("mine"), nullptr, 2);
  EXPECT_STREQ(e.getbs(408, nullptr, 2).text(), "mine");
  EXPECT_STREQ(e.meta(5).text(), "mine");

  // POPUPMENU: popchanged only on a change; 496 reads and clears it.
  CoreCidx ten{10, 0};
  // Writing "0" over the initial "0" is no change, so the flag stays down.
  e.setbs(496, CoreStrg("0"), &ten, -1);
  EXPECT_FALSE(e.popchanged());
  e.setbs(496, CoreStrg("menu"), &ten, -1);
  // The order of these two reads is the point: the first reports the change and clears the flag,
  // so the second finds nothing.
  EXPECT_TRUE(e.getbb(496, nullptr, -1));
  EXPECT_FALSE(e.getbb(496, nullptr, -1));
  e.setbs(496, CoreStrg("menu"), &ten, -1);
  EXPECT_FALSE(e.popchanged());
  EXPECT_STREQ(e.getbs(496, &ten, -1).text(), "menu");
  // Slots run from 0 to 10, so 11 is the first index past the end; the write is dropped and the
  // read gives an empty text.
  CoreCidx eleven{11, 0};
  e.setbs(496, CoreStrg("x"), &eleven, -1);
  EXPECT_FALSE(e.popchanged());
  EXPECT_STREQ(e.getbs(496, &eleven, -1).text(), "");
}

// "NULL" marks an instance without a list. The search goes in list order, so "list-b" wins over
// "list-c", and if all say "NULL" that text itself is the answer, not an empty one.
TEST(CoreEngbSettings, Text440IsTheFirstNotNull) {
  EngRig rig(makeFakes(3));
  rig.fakes[0]->txt[440] = "NULL";
  rig.fakes[1]->txt[440] = "list-b";
  rig.fakes[2]->txt[440] = "list-c";
  EXPECT_STREQ(rig.eng->getbs(440, nullptr, -1).text(), "list-b");
  rig.fakes[1]->txt[440] = "NULL";
  rig.fakes[2]->txt[440] = "NULL";
  EXPECT_STREQ(rig.eng->getbs(440, nullptr, -1).text(), "NULL");
}

TEST(CoreEngbSettings, Int78ReachesInstancesOnlyWithFirstFlag) {
  auto fakes = makeFakes(2);
  // The first instance's bool 524 is the flag that opens the way for int 78. It is set before the
  // engine is built; the table row for 78 covers the case where it is false and no instance is
  // called.
  fakes[0]->bln[524] = true;
  EngRig rig(fakes);
  // Selector 1 does not narrow the call: both instances must receive it exactly once.
  rig.eng->setbi(78, 3, nullptr, 1);
  EXPECT_EQ(rig.fakes[0]->count("setbi", 78), 1u);
  EXPECT_EQ(rig.fakes[1]->count("setbi", 78), 1u);
}
