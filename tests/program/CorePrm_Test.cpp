#include "engine/program/CorePrm_.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/documents/CoreXmln.h"

namespace {

using Keys = std::vector<std::pair<const char*, const char*>>;

// section: a parameter section built as the document reader would leave it,
// except that a value written "0" stays "0" (absent) here.
CoreXmln* section(const Keys& keys) {
  auto* sec = new CoreXmln("PRM1");
  for (const auto& [k, v] : keys) {
    auto* key = new CoreXmln(k);
    key->addch(new CoreXmln(v));
    sec->addch(key);
  }
  return sec;
}

struct Param {
  CoreHndl<CoreShlb> lib{new CoreShlb};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CorePrm_> prm{new CorePrm_(CoreStrg("PRM1"), lib, reg, reg->find_(CoreStrg("PRM1"), CoreStrg("PRM1")))};

  void read(const Keys& keys, bool coreii = false) {
    CoreXmln* sec = section(keys);
    rdprm(*sec, prm, coreii);
    delete sec;
  }
  double slot() const { return prm->slot->value.load(); }
  void setslot(double v) { prm->slot->value.store(v); }
};

// Operator of the recording tests: keeps its arguments and returns `result`.
struct Seen {
  double a = 99.0, b = 99.0, result = 0.0;
  bool state = true;
};
Seen seen;
double recordop(double a, double b, ShapeState* st) {
  seen.a = a;
  seen.b = b;
  seen.state = st != nullptr;
  return seen.result;
}

constexpr double kNoSlot = 99.0;  // the row keeps the slot as evaluation left it

struct SectionCase {
  const char* label;
  Keys keys;
  double slot;  // slot value before barvl (kNoSlot: evaluate first)
  double bar;   // barvl(true)
  uint8_t labelled, visible, switchmode, hasslope, barreversed;
  double barlow, barscale;
};

}  // namespace

TEST(CorePrm_, ConstructionLeavesItUnused) {
  Param p;
  EXPECT_EQ(p.prm->aname, CoreStrg("PRM1_A"));
  EXPECT_EQ(p.prm->bname, CoreStrg("PRM1_B"));
  EXPECT_EQ(p.prm->avar->owner, CoreStrg("PRM1"));
  EXPECT_EQ(p.prm->isset, 0);
  EXPECT_FALSE(p.prm->op.valid());
  p.setslot(0.25);
  p.prm->evalu();  // not set up: no operator is run, the slot keeps its value
  EXPECT_EQ(p.slot(), 0.25);
  EXPECT_EQ(p.prm->barvl(true), 0.0);
}

TEST(CorePrm_, SectionsAndRequests) {
  const SectionCase cases[] = {
      {"label only: first operator of (0, 0), ranges 0..0, visible, switch mode",
       {{"LABEL", "Gain"}}, kNoSlot, 0.0, 1, 1, 1, 0, 0, 0.0, 1.0},
      {"bar range absent takes the value range",
       {{"LABEL", "L"}, {"MINVALUE", "-12"}, {"MAXVALUE", "12"}}, 1.0, 12.0, 1, 1, 1, 0, 0, -12.0, 1.0 / 24.0},
      {"comma decimal point", {{"LABEL", "L"}, {"MAXVALUE", "2,5"}}, 0.0, 1.25, 1, 1, 1, 0, 0, 0.0, 0.4},
      {"bar range reversed", {{"LABEL", "L"}, {"BARMINVALUE", "10"}, {"BARMAXVALUE", "0"}}, 0.0, 0.0, 1, 1, 1, 0,
       1, 0.0, -0.1},
      {"VISIBLE \"0\" is absent", {{"LABEL", "L"}, {"VISIBLE", "0"}}, 0.0, 0.0, 1, 1, 1, 0, 0, 0.0, 1.0},
      {"VISIBLE 0.0 hides", {{"LABEL", "L"}, {"VISIBLE", "0.0"}}, 0.0, 0.0, 1, 0, 1, 0, 0, 0.0, 1.0},
      {"SWITCHMODE \"0\" is absent", {{"LABEL", "L"}, {"SWITCHMODE", "0"}}, 0.0, 0.0, 1, 1, 1, 0, 0, 0.0, 1.0},
      {"SLOPE nearest at -1", {{"LABEL", "L"}, {"SLOPE", "1;2;3"}}, -1.0, 1.0, 1, 1, 1, 1, 0, 0.0, 1.0},
      {"SLOPE nearest at 0", {{"LABEL", "L"}, {"SLOPE", "1;2;3"}}, 0.0, 2.0, 1, 1, 1, 1, 0, 0.0, 1.0},
      {"SLOPE nearest at 1", {{"LABEL", "L"}, {"SLOPE", "1;2;3"}}, 1.0, 3.0, 1, 1, 1, 1, 0, 0.0, 1.0},
      {"SLOPE nearest takes the upper entry at one half", {{"LABEL", "L"}, {"SLOPE", "1;2;3"}}, -0.5, 2.0, 1, 1, 1,
       1, 0, 0.0, 1.0},
      {"SLOPE interpolated (SWITCHMODE 0.0)", {{"LABEL", "L"}, {"SLOPE", "1;2;3"}, {"SWITCHMODE", "0.0"}}, 0.5, 2.5,
       1, 1, 0, 1, 0, 0.0, 1.0},
      {"SLOPE of blanks uses the value range", {{"LABEL", "L"}, {"SLOPE", "   "}, {"MAXVALUE", "4"}}, 0.0, 2.0, 1, 1,
       1, 0, 0, 0.0, 0.25},
      {"LABEL absent: set up, not labelled, bar value 0", {{"MAXVALUE", "4"}}, 1.0, 0.0, 0, 1, 1, 0, 0, 0.0, 0.25},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    Param p;
    p.setslot(0.75);
    p.read(c.keys);
    const CorePrm_& r = *p.prm;
    EXPECT_EQ(r.isset, 1);
    EXPECT_EQ(r.labelled, c.labelled);
    EXPECT_EQ(r.visible, c.visible);
    EXPECT_EQ(r.switchmode, c.switchmode);
    EXPECT_EQ(r.hasslope, c.hasslope);
    EXPECT_EQ(r.barreversed, c.barreversed);
    EXPECT_DOUBLE_EQ(r.barlow, c.barlow);
    EXPECT_DOUBLE_EQ(r.barscale, c.barscale);
    // A and B are unbound (the empty text), so every row evaluates the
    // operator at (0, 0); the first operator of row 1 passes a through.
    EXPECT_EQ(r.funname, p.lib->entry(1, 0)->sname);
    EXPECT_EQ(r.avar->modulated, 0);
    EXPECT_EQ(r.avar->isconst, 0);
    p.prm->evalu();
    EXPECT_EQ(p.slot(), 0.0);
    if (c.slot != kNoSlot) p.setslot(c.slot);
    EXPECT_DOUBLE_EQ(p.prm->barvl(true), c.bar);
  }
}

TEST(CorePrm_, SectionTextsAndOperator) {
  Param p;
  p.read({{"A", "LFO1"}, {"B", "0.25"}, {"FUN", "a*b"}, {"LABEL", " Drive "}, {"PRELABEL", "Pre"}, {"UNIT", "dB"},
          {"PREUNIT", "+"}, {"POSTUNIT", "!"}, {"SLOPE", "0"}},
         true);
  const CorePrm_& r = *p.prm;
  EXPECT_EQ(r.label, CoreStrg("Drive"));
  EXPECT_EQ(r.prelabel, CoreStrg("Pre"));
  EXPECT_EQ(p.prm->getun(), CoreStrg("dB"));
  EXPECT_EQ(p.prm->getpu(), CoreStrg("+"));
  EXPECT_EQ(p.prm->getpo(), CoreStrg("!"));
  EXPECT_EQ(r.coreii, 1);
  EXPECT_EQ(r.funname, p.lib->find_(1, CoreStrg("a*b"))->sname);
  EXPECT_EQ(r.avar->modulated, 1);
  EXPECT_EQ(r.bvar->isconst, 1);
  // A SLOPE written "0" is absent: no table.
  EXPECT_EQ(r.hasslope, 0);
  p.reg->find_(CoreStrg("LFO1"), CoreStrg("T"))->value.store(0.5);
  p.prm->evalu();
  EXPECT_DOUBLE_EQ(p.slot(), 0.125);
  // An unknown operator name selects the first one.
  p.read({{"FUN", "no such operator"}});
  EXPECT_EQ(r.funname, p.lib->entry(1, 0)->sname);
}

TEST(CorePrm_, EvaluationWrapsInputsAndLimitsResult) {
  struct Case {
    const char* label;
    const char* a;
    double result;     // what the operator returns
    double published;  // what the slot receives
    double seena;      // what the operator receives as a
  };
  const Case cases[] = {
      {"A at 1.5 is folded to -0.5", "1.5", 0.5, 0.5, -0.5},
      {"A at -1.5 is folded to 0.5", "-1.5", 0.5, 0.5, 0.5},
      {"result 3 is limited to 1", "0.25", 3.0, 1.0, 0.25},
      {"result -3 is limited to -1", "0.25", -3.0, -1.0, 0.25},
      {"a denormal result publishes 0", "0", -1e-310, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Param p;
    p.read({{"A", c.a}, {"LABEL", "L"}});
    p.prm->op = CoreHndl<CoreNent>(new CoreNent(CoreStrg("rec"), CoreStrg("rec"), CoreNent::fnval(&recordop)));
    seen = Seen{};
    seen.result = c.result;
    p.prm->evalu();
    EXPECT_DOUBLE_EQ(seen.a, c.seena);
    EXPECT_EQ(seen.b, 0.0);
    EXPECT_FALSE(seen.state);
    EXPECT_EQ(p.slot(), c.published);
    if (c.published == 0.0) {
      EXPECT_FALSE(std::signbit(p.slot()));
    }
  }
  // A NaN result passes unchanged.
  Param p;
  p.read({{"LABEL", "L"}});
  p.prm->op = CoreHndl<CoreNent>(new CoreNent(CoreStrg("rec"), CoreStrg("rec"), CoreNent::fnval(&recordop)));
  seen.result = std::numeric_limits<double>::quiet_NaN();
  p.prm->evalu();
  EXPECT_TRUE(std::isnan(p.slot()));
}

TEST(CorePrm_, ResetAndShow) {
  Param p;
  // show_ off on a parameter that was never set up changes nothing.
  p.prm->show_(false);
  EXPECT_EQ(p.prm->isset, 0);
  EXPECT_EQ(p.prm->labelled, 0);
  // show_ on sets it up with empty texts and names it "NULL".
  p.prm->show_(true);
  EXPECT_EQ(p.prm->isset, 1);
  EXPECT_EQ(p.prm->labelled, 1);
  EXPECT_EQ(p.prm->visible, 1);
  EXPECT_EQ(p.prm->label, CoreStrg("NULL"));
  EXPECT_TRUE(p.prm->op.valid());
  EXPECT_EQ(p.prm->barscale, 1.0);

  p.read({{"A", "0.5"}, {"LABEL", "Mix"}, {"UNIT", "%"}, {"MINVALUE", "1"}, {"MAXVALUE", "3"}, {"SLOPE", "4;5"}});
  // Off hides a set-up parameter, which keeps evaluating; on shows it again
  // and keeps a real label.
  p.prm->show_(false);
  EXPECT_EQ(p.prm->isset, 1);
  EXPECT_EQ(p.prm->visible, 0);
  EXPECT_EQ(p.prm->labelled, 0);
  p.prm->evalu();
  EXPECT_EQ(p.slot(), 0.5);
  p.prm->show_(true);
  EXPECT_EQ(p.prm->label, CoreStrg("Mix"));
  EXPECT_EQ(p.prm->labelled, 1);

  // reset without show: unused, inputs unbound, texts and ranges cleared; the
  // table keeps its numbers but is not used.
  p.prm->reset(false);
  const CorePrm_& r = *p.prm;
  EXPECT_EQ(r.isset, 0);
  EXPECT_EQ(r.labelled, 0);
  EXPECT_EQ(r.visible, 0);
  EXPECT_EQ(r.hasslope, 0);
  EXPECT_EQ(r.label, CoreStrg(""));
  EXPECT_EQ(p.prm->getun(), CoreStrg(""));
  EXPECT_EQ(r.maxvalue, 0.0);
  EXPECT_EQ(r.avar->isconst, 0);
  EXPECT_EQ(r.slopetable.count(), 2u);
  p.setslot(0.3);
  p.prm->evalu();
  EXPECT_EQ(p.slot(), 0.3);
  EXPECT_EQ(p.prm->barvl(true), 0.0);
  // reset with show: set up and labelled, with the empty label.
  p.prm->reset(true);
  EXPECT_EQ(r.isset, 1);
  EXPECT_EQ(r.labelled, 1);
  EXPECT_EQ(r.label, CoreStrg(""));
  EXPECT_EQ(p.prm->barvl(true), 0.0);  // value range 0..0
}
