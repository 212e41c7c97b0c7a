#include "engine/modulation/CoreCntl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "tests/support/AllocGuard.h"

namespace {

// The injected millisecond clock.
uint32_t gMs = 0;
uint32_t fakeClock() { return gMs; }

constexpr double kCntlNaN = std::numeric_limits<double>::quiet_NaN();

struct Fixture {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreMslt> slot = reg->find_(CoreStrg("MIX1"), CoreStrg(""));
  CoreHndl<BlinkWave> blink{new BlinkWave};

  CoreHndl<CoreCntl> make(double min, double max, bool locked = false, bool indicator = true) {
    return CoreHndl<CoreCntl>(new CoreCntl(CoreStrg("MIX1"), min, max, CoreStrg("Mix 1"), CoreStrg(""), slot, 0.0,
                                           indicator, blink, locked, 0.7, &fakeClock));
  }
};

// A module whose text output the test sets; counts the reads.
class FakeModule : public ModuleText {
 public:
  CoreStrg text;
  int reads = 0;
  CoreStrg gtext(int32_t index) override {
    ++reads;
    return index == 2 ? text : CoreStrg("");
  }
};

}  // namespace

TEST(CoreCntl, ConstructionStartsDisabledAtTheInitialValue) {
  Fixture f;
  f.slot->value.store(0.125);
  CoreCntl c(CoreStrg("GAININ"), 0.0, 1.0, CoreStrg("Gain in"), CoreStrg("dB"), f.slot, 1.0, false,
             CoreHndl<BlinkWave>(), true, 0.4, &fakeClock);
  EXPECT_FALSE(c.isenb());
  EXPECT_FALSE(c.isalt());
  EXPECT_EQ(c.getmd(), -1);
  EXPECT_EQ(c.step, 1.0 / 128.0);
  EXPECT_EQ(c.aux, -2.0);
  EXPECT_EQ(c.value[0], 1.0);
  EXPECT_EQ(c.value[1], 1.0);
  EXPECT_EQ(c.reference[0], 1.0);
  EXPECT_EQ(c.direction[0], 3);
  EXPECT_EQ(c.state[0], 0);
  EXPECT_EQ(c.closed, 0);  // no indicator: the window flag stays clear
  EXPECT_EQ(f.slot->value.load(), 0.125) << "nothing is published before a write";
  EXPECT_EQ(c.getdv(), 0.0);
  EXPECT_EQ(c.nrmlz(true), 0.0) << "locked: respect-lock leaves the normalised value";
  EXPECT_EQ(c.nrmlz(false), 1.0);
}

// A sequence of writes on one control; after every step the value, the
// published slot, the direction, the enabled flag and whether the change
// window was (re)opened are checked. The clock advances 1 s per step.
TEST(CoreCntl, WriteCommandTable) {
  enum Op { Raw, Norm, Enable };
  struct Step {
    const char* label;
    Op op;
    double v;
    bool enable, respect;
    double value, slot;
    int16_t dir;
    bool enabled, opened;
  };
  struct Sequence {
    const char* label;
    double min, max;
    bool locked;
    std::vector<Step> steps;
  };
  const double sentinel = 0.125;  // the slot's value before any publish
  const Sequence seqs[] = {
      {"range -1..1",
       -1,
       1,
       false,
       {
           {"normalised write on a never-enabled control", Norm, 0.75, 0, 0, 0.0, sentinel, 3, false, false},
           {"plain write enables and publishes", Raw, 0.5, 1, 0, 0.5, 0.5, 3, true, false},
           {"above the reference", Norm, 1.0, 0, 0, 1.0, 1.0, 1, true, true},
           {"below the reference", Norm, 0.25, 0, 0, -0.5, -0.5, 2, true, true},
           {"equal to the reference", Norm, 0.75, 0, 0, 0.5, 0.5, 3, true, true},
           {"same value again: window untouched", Norm, 0.75, 0, 0, 0.5, 0.5, 3, true, false},
           {"NaN changes nothing", Norm, kCntlNaN, 0, 0, 0.5, 0.5, 3, true, false},
           {"not limited to the range", Norm, 1.5, 0, 0, 2.0, 2.0, 1, true, true},
           {"plain write resets the direction", Raw, -0.4, 1, 0, -0.4, -0.4, 3, true, false},
           {"denormal publishes 0", Raw, 1e-320, 1, 0, 1e-320, 0.0, 3, true, false},
           {"plain write can disable", Raw, 0.3, 0, 0, 0.3, 0.3, 3, false, false},
           {"disabled slot ignores normalised writes", Norm, 0.9, 0, 0, 0.3, 0.3, 3, false, false},
           {"enabl enables slot 0", Enable, 0, 0, 0, 0.3, 0.3, 3, true, false},
           {"normalised write after enabl", Norm, 0.0, 0, 0, -1.0, -1.0, 2, true, true},
       }},
      {"range 0..1",
       0,
       1,
       false,
       {
           {"plain write", Raw, 0.0, 1, 0, 0.0, 0.0, 3, true, false},
           {"normalised is the value", Norm, 0.75, 0, 0, 0.75, 0.75, 1, true, true},
       }},
      {"locked control",
       -1,
       1,
       true,
       {
           {"respect-lock write changes nothing", Raw, 0.3, 1, 1, 0.0, sentinel, 3, false, false},
           {"write without respect-lock", Raw, 0.3, 1, 0, 0.3, 0.3, 3, true, false},
           {"respect-lock on an enabled control", Raw, -0.3, 0, 1, 0.3, 0.3, 3, true, false},
           {"normalised writes ignore the lock", Norm, 1.0, 0, 0, 1.0, 1.0, 1, true, true},
       }},
  };
  for (const Sequence& s : seqs) {
    Fixture f;
    f.slot->value.store(sentinel);
    gMs = 1000;
    CoreHndl<CoreCntl> c = f.make(s.min, s.max, s.locked);
    for (const Step& st : s.steps) {
      gMs += 1000;
      const double stamp = c->stamp;
      switch (st.op) {
        case Raw:
          c->setrw(st.v, st.enable, true, st.respect);
          break;
        case Norm:
          c->setnm(st.v, true);
          break;
        case Enable:
          c->enabl();
          break;
      }
      const std::string where = std::string(s.label) + ": " + st.label;
      EXPECT_DOUBLE_EQ(c->value[0], st.value) << where;
      EXPECT_DOUBLE_EQ(f.slot->value.load(), st.slot) << where;
      EXPECT_EQ(c->direction[0], st.dir) << where;
      EXPECT_EQ(c->isenb(), st.enabled) << where;
      EXPECT_EQ(c->stamp != stamp, st.opened) << where;
      if (st.opened) {
        EXPECT_EQ(c->closed, 0) << where;
      }
      if (st.op == Raw) {
        EXPECT_EQ(c->state[0], 0) << where;
      }
    }
  }
}

TEST(CoreCntl, NormaliseAndStep) {
  Fixture f;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  c->setrw(0.5, true, true, false);
  EXPECT_DOUBLE_EQ(c->nrmlz(false), 0.75);
  EXPECT_DOUBLE_EQ(c->normv, 0.75);
}

// Enable outputs: breakpoints (scaled by the unit type) and the menu, bitmap
// and group picked at the position of value 0.
TEST(CoreCntl, EnableOutputs) {
  struct Row {
    const char* label;
    const char* brk;
    int32_t type;
    double value0;
    int32_t menu, bitmap, group;
    double pos;
  };
  const Row rows[] = {
      {"lowest", "0;0.5;1", 0, -1.0, 3, 10, 7, 0.0},
      {"middle", "0;0.5;1", 0, 0.0, 4, 20, 8, 0.5},
      {"position 0.8 is nearer the top", "0;0.5;1", 0, 0.6, 5, 30, 9, 1.0},
      {"tie takes the lower breakpoint", "0;0.5;1", 0, -0.5, 3, 10, 7, 0.0},
      {"percent", "0;50;100", 1, 0.0, 4, 20, 8, 0.5},
      {"percent, position 0.8", "0;50;100", 1, 0.6, 5, 30, 9, 1.0},
      {"other type: all 0, the middle is chosen", "0;50;100", 2, -1.0, 4, 20, 8, 0.5},
      {"other type at the top", "0;50;100", 2, 1.0, 4, 20, 8, 0.5},
      {"descending: position 0", "1;0.5;0", 0, 1.0, 3, 10, 7, 0.0},
      {"single breakpoint: position 0", "0.5", 0, 1.0, 3, 10, 7, 0.0},
      {"four breakpoints", "0;0.25;0.5;1", 0, -0.4, 4, 20, 8, 1.0 / 3.0},
  };
  for (const Row& r : rows) {
    Fixture f;
    CoreHndl<CoreCntl> c = f.make(-1, 1);
    c->enabl();
    c->seten(CoreStrg(r.brk), r.type, CoreStrg("3;4;5"), CoreStrg("10;20;30"), CoreStrg("7;8;9"));
    c->setrw(r.value0, true, true, false);
    EXPECT_DOUBLE_EQ(c->enpos, r.pos) << r.label;
    EXPECT_EQ(c->menu, r.menu) << r.label;
    EXPECT_EQ(c->bitmap, r.bitmap) << r.label;
    EXPECT_EQ(c->group, r.group) << r.label;
  }
}

TEST(CoreCntl, EnableSetIsSkippedWithoutBreakpointsAndWaitsForSlot0) {
  Fixture f;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  // Slot 0 disabled: the tables are taken but nothing is computed.
  c->seten(CoreStrg("0;0.5;1"), 0, CoreStrg("3;4;5"), CoreStrg(""), CoreStrg(""));
  EXPECT_EQ(c->menu, 0);
  c->setrw(0.0, true, true, false);  // refreshes with slot 0 still disabled
  EXPECT_EQ(c->menu, 0);
  c->setnm(0.5, true);  // same position: enabled now, first computation
  EXPECT_EQ(c->menu, 4);
  EXPECT_EQ(c->hasbitmap, 0);
  // An empty breakpoint text leaves everything as it was, without a refresh.
  c->seten(CoreStrg(""), 0, CoreStrg("9;9;9"), CoreStrg(""), CoreStrg(""));
  EXPECT_EQ(c->hasenable, 0);
  EXPECT_EQ(c->menu, 4);
  // Menu entries far outside the integer range give the nearest limit.
  c->seten(CoreStrg("0;1"), 0, CoreStrg("1e300;-1e300"), CoreStrg("nan"), CoreStrg(""));
  c->setnm(0.0, true);
  EXPECT_EQ(c->menu, INT32_MAX);
  EXPECT_EQ(c->bitmap, 0);
  c->setnm(1.0, true);
  EXPECT_EQ(c->menu, INT32_MIN);
}

TEST(CoreCntl, NumericTableAndDisplayValue) {
  Fixture f;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  c->setrw(0.0, true, true, false);
  EXPECT_EQ(c->getdv(), 0.0) << "no numeric table";
  c->setns(CoreStrg(" 10;20;40 "), 1);
  EXPECT_EQ(c->hasnum, 1);
  EXPECT_EQ(c->switchmd, 1);
  EXPECT_EQ(c->getdv(), 20.0);
  c->setnm(0.75, true);  // position 0.75
  EXPECT_DOUBLE_EQ(c->getdv(), 30.0);
  EXPECT_DOUBLE_EQ(c->ngrid.at(2)[0], 1.0);
  c->setns(CoreStrg("0"), 0);  // set, with an empty table
  EXPECT_EQ(c->hasnum, 1);
  EXPECT_EQ(c->numeric.count(), 0u);
  EXPECT_EQ(c->getdv(), 0.0);
  c->setns(CoreStrg("  "), 0);
  EXPECT_EQ(c->hasnum, 0);
  EXPECT_EQ(c->getdv(), 0.0);
  // A slope copies value 0 on each refresh.
  c->setsl(CoreStrg("1;2"));
  EXPECT_EQ(c->hasslope, 1);
  EXPECT_EQ(c->slope.count(), 2u);
  c->setnm(0.25, true);
  EXPECT_DOUBLE_EQ(c->slopein, -0.5);
}

TEST(CoreCntl, ModuleTextIsReparsedOnlyWhenItChanges) {
  Fixture f;
  FakeModule mod;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  c->setrw(0.0, true, true, false);
  c->setns(CoreStrg("1"), 0);
  mod.text = CoreStrg("10;20;30");
  c->setex(&mod, 2, CoreStrg(""));
  EXPECT_EQ(c->getdv(), 20.0);
  EXPECT_STREQ(c->numtx.text(), "10;20;30");

  // Same text: the table is not read again, so a table set meanwhile stays.
  c->setns(CoreStrg("5;6;7"), 0);
  EXPECT_EQ(c->getdv(), 6.0);
  EXPECT_GE(mod.reads, 3);

  // A changed text is read again.
  mod.text = CoreStrg("0;100");
  EXPECT_EQ(c->getdv(), 50.0);

  // With a key the text is a settings document.
  c->setex(&mod, 2, CoreStrg("TABLE"));
  mod.text = CoreStrg("<CONTENT><TABLE>2;4;6</TABLE></CONTENT>");
  EXPECT_EQ(c->getdv(), 4.0);
  mod.text = CoreStrg("<CONTENT><OTHER>1</OTHER></CONTENT>");
  EXPECT_EQ(c->getdv(), 0.0);  // "NULL": one entry, 0
  EXPECT_STREQ(c->numtx.text(), "NULL");

  // A text the document reader refuses leaves the table as it was, and the
  // control stays usable.
  mod.text = CoreStrg("<CONTENT><TABLE>2;4;6</TABLE></CONTENT>");
  EXPECT_EQ(c->getdv(), 4.0);
  mod.text = CoreStrg("<A></A></A>");
  EXPECT_EQ(c->getdv(), 4.0);
  c->setnm(1.0, true);
  EXPECT_EQ(c->getdv(), 6.0);
  EXPECT_EQ(c->lock->count(), 1) << "lock released";

  // Unbinding keeps the last table.
  c->setex(nullptr, 0, CoreStrg(""));
  const int reads = mod.reads;
  EXPECT_EQ(c->getdv(), 6.0);
  EXPECT_EQ(mod.reads, reads);
}

// The change indicator: 3 s of steady direction after an effective
// normalised change, then blinking with the wave.
TEST(CoreCntl, IndicatorWindowThenBlinking) {
  Fixture f;
  // Rate: half a turn per second, so the wave is high in the first second of
  // every two and low in the second.
  f.blink->pair[0] = M_PI * 86400.0;
  f.blink->pair[1] = 0.0;
  gMs = 100000;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  EXPECT_EQ(c->closed, 1);
  EXPECT_EQ(c->indct(), 0) << "disabled: nothing shown";
  c->setrw(0.0, true, true, false);
  gMs = 101000;
  c->setnm(0.75, true);  // direction 1, window until 104000
  struct Row {
    uint32_t ms;
    int16_t state;
    uint8_t closed;
  };
  const Row rows[] = {
      {101000, 1, 0}, {102500, 1, 0}, {103999, 1, 0},  // steady while open
      {104500, 1, 1},                                 // closed, wave high
      {105500, 0, 1},                                 // wave low
      {106500, 1, 1},                                 // high again
  };
  for (const Row& r : rows) {
    gMs = r.ms;
    EXPECT_EQ(c->indct(), r.state) << r.ms;
    EXPECT_EQ(c->closed, r.closed) << r.ms;
  }
  // A plain write shows nothing until the next change; a normalised write
  // below the new reference shows direction 2 steadily again.
  c->setrw(0.5, true, true, false);
  EXPECT_EQ(c->state[0], 0);
  gMs = 107500;  // wave low, but the window reopens
  c->setnm(0.25, true);
  EXPECT_EQ(c->indct(), 2);
  gMs = 111500;
  EXPECT_EQ(c->indct(), 0);

  // Without the indicator flag nothing is shown.
  CoreHndl<CoreCntl> quiet = f.make(-1, 1, false, false);
  quiet->setrw(0.0, true, true, false);
  quiet->setnm(1.0, true);
  EXPECT_EQ(quiet->indct(), 0);
  EXPECT_FALSE(quiet->blink.valid());
}

TEST(CoreCntl, WritesAndReadsAllocateNothing) {
  Fixture f;
  CoreHndl<CoreCntl> c = f.make(-1, 1);
  c->setrw(0.0, true, true, false);
  c->setns(CoreStrg("1;2;3"), 0);
  c->seten(CoreStrg("0;0.5;1"), 0, CoreStrg("3;4;5"), CoreStrg("1;2;3"), CoreStrg(""));
  c->setsl(CoreStrg("1;2"));
  CoreMvar follower(CoreStrg("x"), CoreStrg("x"), CoreStrg(""), 0, 1, f.reg, CoreStrg(""));
  follower.setsr(CoreStrg("MIX1"), 0, 1);
  double v = 0;
  EXPECT_NO_ALLOC(c->setnm(0.9, true));
  EXPECT_NO_ALLOC(v = follower.value());
  EXPECT_DOUBLE_EQ(v, 0.9);
  EXPECT_NO_ALLOC(v = c->getdv());
  EXPECT_NO_ALLOC(c->indct());
  EXPECT_NO_ALLOC(c->nrmlz(false));
  EXPECT_NO_ALLOC(c->setrw(0.1, true, true, false));
}
