// Parameter views (ranges, steps, links to program controls, drags,
// drawing) and the view list's selector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/panel/CoreVlst.h"
#include "tests/panel/PanelRig.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/FakeEngine.h"

namespace {

// Ties parameter views to controls of a fake engine and checks what is drawn, what is sent and
// what is read back. A view holds a position from 0 to 1, which travels as a bipolar value from -1
// to 1, so position p is sent as 2p - 1. The fake returns writes to setting 190 when 188 is read,
// so a refresh sees the latest value whether a view or the test wrote it. Engine changes reach a
// view at its next refresh, and a list at its next update. The clock and engine are declared
// before the screen and link built from them.
struct ViewRig {
  FakeEngine f{2};
  TestClock clock;
  CoreHndl<CoreScrn> s = screen(clock);
  CoreHndl<CoreEnln> link{new CoreEnln(f.engine, true)};
  ViewRig() { f.echo(FakeOp::getbd, 188, FakeOp::setbd, 190); }
  // The view sits at column 4, row 2 with no range or steps yet. An effect is passed in where a
  // drag needs the pointer position.
  CoreHndl<CorePvew> view(CorePpwr* effect = nullptr) {
    CoreHndl<CorePvew> v(new CorePvew(s, link, effect));
    v->setup(4, 2, 7, CoreStrg(" dB"), false, -1);
    return v;
  }
  // sent: the values written to setting 190 at control k.
  std::vector<double> sent(int32_t k) {
    std::vector<double> out;
    for (const FakeCall& c : f.calls(FakeOp::setbd, 190))
      if (c.index == k) out.push_back(c.value);
    return out;
  }
  // control: the engine moves control k to bipolar value b.
  void control(int32_t k, double b) {
    // The move goes through the same setting as a view's own writes, so sent(k) lists it too.
    CoreCidx ix{k, -1};
    link->setbd(190, b, &ix);
  }
};

TEST(CorePvew, DrawsRangesAndSteps) {
  struct Case {
    const char* label;
    bool integer;
    double value;
    const char* steps;  // one step text, or null for a range 0..10
    const char* drawn;
  };
  // The number field is 7 wide: "2.50000" fills it with one digit, the point and five decimals.
  // The twelve cells compared reach past the unit, so leftovers there would show.
  const std::vector<Case> cases = {
      {"five automatic decimals", false, 2.5, nullptr, "2.50000 dB  "},
      {"an integer view rounds up", true, 2.5, nullptr, "3 dB        "},
      {"zero", false, 0.0, nullptr, "0 dB        "},
      {"a step", false, 0.0, "LOW", "LOW dB      "},
      {"a step reading 0 draws nothing", false, 0.0, "0", "            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ViewRig r;
    auto v = r.view();
    v->setup(4, 2, 7, CoreStrg(" dB"), c.integer, -1);
    if (c.steps != nullptr) {
      const CoreStrg t(c.steps);
      v->setst(1, &t, 0);
    } else {
      v->setrg(0.0, 10.0, c.value);
    }
    v->drawv(-1);
    EXPECT_EQ(rowtext(*r.s, 4, 2, 12), c.drawn);
  }
}

TEST(CorePvew, StepsAndLinks) {
  ViewRig r;
  auto v = r.view();
  const CoreStrg four[4] = {"A", "B", "C", "D"};
  v->linkp(1, false);
  v->setst(4, four, 2);
  // A step is stored as the middle of its share: (2 + 0.5) / 4 = 0.625, sent as 0.25. The -1
  // before it is position 0, sent by linking before there were steps.
  EXPECT_DOUBLE_EQ(v->getvl(), 0.625);
  EXPECT_EQ(r.sent(1), (std::vector<double>{-1.0, 0.25}));
  EXPECT_EQ(v->stepi(), 2);
  v->setix(3);
  v->refsh();
  EXPECT_EQ(v->stepi(), 3);
  r.control(1, 1.0);
  v->refsh();
  EXPECT_DOUBLE_EQ(v->getvl(), 1.0);
  // Position 1.0 times 4 steps would be index 4, so the index is held at 3.
  EXPECT_EQ(v->stepi(), 3) << "1.0 is the last step, not one past it";
  EXPECT_EQ(std::string(v->stptx(3).text()), "D");
  EXPECT_EQ(std::string(v->stptx(4).text()), "");
}

TEST(CorePvew, FollowsTheEngineAndReportsChangesOnce) {
  ViewRig r;
  auto v = r.view();
  v->setrg(0.0, 10.0, 5.0);
  v->linkp(1, true);
  // 5 in the range 0 to 10 is position 0.5, sent as 0. The range was set before linking, so this
  // is the single write.
  EXPECT_EQ(r.sent(1), (std::vector<double>{0.0}));
  v->refsh();
  v->ackvl();
  EXPECT_FALSE(v->chngd());
  r.control(1, 0.5);
  v->refsh();
  EXPECT_DOUBLE_EQ(v->getvl(), 7.5);
  // Asking clears the mark, so a change is reported once and a refresh without a new value does
  // not bring it back.
  EXPECT_TRUE(v->chngd());
  EXPECT_FALSE(v->chngd());
  v->refsh();
  EXPECT_FALSE(v->chngd());
  // A move to exactly one above the old value is a change too.
  r.control(1, 0.7);
  v->refsh();
  EXPECT_DOUBLE_EQ(v->getvl(), 8.5);
  EXPECT_TRUE(v->chngd());
}

TEST(CorePvew, AnEmptyRangeWritesNothingNonFinite) {
  ViewRig r;
  auto v = r.view();
  v->linkp(1, false);
  v->setrg(5.0, 5.0, 5.0);
  // The width of the range is 0 and would give 0 / 0, so the position is fixed at 0 and the value
  // at 5.
  EXPECT_EQ(v->position(), 0.0);
  EXPECT_EQ(v->getvl(), 5.0);
  v->setrg(0.0, 10.0, std::nan(""));
  v->setvl(std::numeric_limits<double>::infinity());
  v->linkp(1, true);
  v->refsh();
  v->drawv(-1);
  for (double b : r.sent(1)) EXPECT_TRUE(std::isfinite(b)) << b;
  EXPECT_EQ(r.sent(1).front(), -1.0);
}

TEST(CorePvew, DragMovesThePosition) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  ViewRig r;
  auto v = r.view(fx.p);
  const auto pointer = [&](int32_t x, int32_t y) { ASSERT_EQ(::pointer(fx.m(), x, y), 0); };
  v->setrg(0.0, 1.0, 0.5);
  v->linkp(1, true);
  // The pointer has to be placed before touch, since the drag is measured from where it was then.
  pointer(10, 100);
  v->touch();
  pointer(10, 90);
  v->refsh();
  // Moving up 10 raises the position by 0.12, to 0.62, which is sent as 0.24.
  EXPECT_NEAR(v->position(), 0.62, 1e-12);
  EXPECT_NEAR(r.sent(1).back(), 0.24, 1e-12);
  pointer(10, 0);
  v->refsh();
  // 100 up from the start would be 0.5 + 1.2 = 1.7, so the position stops at 1.
  EXPECT_EQ(v->position(), 1.0);
  v->untouch();
  r.control(1, -0.5);
  v->refsh();
  EXPECT_DOUBLE_EQ(v->position(), 0.25) << "released: the engine's value again";
}

TEST(CoreVlst, SelectorPicksTheViewUnderThePointer) {
  ViewRig r;
  CoreVlst list(r.s, r.link, nullptr);
  list.build(4, true, true, 1);
  EXPECT_EQ(r.sent(0), (std::vector<double>{-1.0}));
  EXPECT_EQ(r.f.calls(FakeOp::setbb, 187).size(), 8u);
  for (int16_t i = 0; i < 4; ++i) {
    auto v = list.view(i);
    v->setup(static_cast<int16_t>(i * 10), 3, 6, CoreStrg(""), false, 2);
    // View 1 gets an empty range, so selecting it further down also tests that nothing non-finite
    // is sent.
    if (i == 1)
      v->setrg(5.0, 5.0, 5.0);
    else
      v->setrg(0.0, 1.0, 0.5);
  }
  list.updte();
  EXPECT_EQ(list.selected(), 0) << "-1 reads back as the first view";

  list.touch(22, 3, true);
  // Column 22 lies in view 2, which starts at column 20. The selector works like a four-step
  // control: (2 + 0.5) / 4 = 0.625, sent as 0.25.
  EXPECT_EQ(r.sent(0).back(), 0.25);
  // The touch just writes the selector; the update reads it back and moves the link and the
  // highlight to the new view.
  list.updte();
  EXPECT_EQ(list.selected(), 2);
  EXPECT_TRUE(list.view(2)->linked());
  EXPECT_EQ(list.view(2)->param(), 1);
  EXPECT_FALSE(list.view(0)->linked());
  EXPECT_EQ(r.s->cell(20, 3).area, 1) << "the highlight area";
  EXPECT_EQ(r.s->cell(0, 3).area, 0);

  list.relse();
  list.touch(12, 3, false);
  list.updte();
  EXPECT_EQ(list.selected(), 1);
  r.control(0, 1.0);
  list.updte();
  EXPECT_EQ(list.selected(), 3) << "1.0 selects the last view";
  for (const FakeCall& c : r.f.calls(FakeOp::setbd, 190)) EXPECT_TRUE(std::isfinite(c.value));
  EXPECT_FALSE(list.view(4).valid());
}

}  // namespace
